/*
 * Turns the bytes of an exported Word document into a list of paragraph texts that tests can
 * compare. The archive is unpacked, each part is parsed, and the elements of the main part are
 * then searched by name. Parse errors go through one shared list that the next parse empties, so
 * they must be read straight after the parse they belong to.
 */
#pragma once
// Reading Word documents and other XML parts back in tests: libxml2 parses each part (its errors
// collected per parse), and paragraphs are read as their texts.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include "VellacordCore/Export/DOCXExport.hpp"
#include "VellacordCore/Tests/ExportTestSupport.hpp"

namespace vellacord::testing {

using XmlDocument = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>;

// Errors libxml2 reports while parsing, collected per parse.
struct ParseError {
    int code;
    std::string message;
};

// Being inline, this function has one list for the whole test program. Nothing locks it, so parses
// must not run at the same time.
inline std::vector<ParseError>& parseErrors() {
    static std::vector<ParseError> errors;
    return errors;
}

// Copies the message, because libxml2 owns the error and may reuse it for the next one.
inline void collectError(void*, xmlErrorPtr error) {
    if (error) parseErrors().push_back({error->code, error->message ? error->message : ""});
}

// The result is null when libxml2 cannot build a tree. The handler is set only around the read, so
// other uses of libxml2 do not add to the list.
inline XmlDocument parseXml(const std::string& text) {
    parseErrors().clear();
    xmlSetStructuredErrorFunc(nullptr, collectError);
    XmlDocument document(xmlReadMemory(text.data(), static_cast<int>(text.size()), "part.xml", nullptr, XML_PARSE_NONET),
                         xmlFreeDoc);
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    return document;
}

// libxml2 allocates the content for the caller, so it is copied and then released with xmlFree.
inline std::string nodeText(const xmlNode* node) {
    xmlChar* content = xmlNodeGetContent(node);
    std::string text = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return text;
}

// A missing attribute and an empty one both give an empty string.
inline std::string attribute(const xmlNode* node, const char* name) {
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    std::string text = value ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return text;
}

// The node's name has no namespace prefix, so "p" matches a w:p element.
inline bool isElement(const xmlNode* node, std::string_view name) {
    return node->type == XML_ELEMENT_NODE && name == reinterpret_cast<const char*>(node->name);
}

// Visits matches in document order, a parent before its children, and continues with the siblings
// of the starting node.
inline void forEachElement(xmlNode* node, std::string_view name, const std::function<void(xmlNode*)>& visit) {
    for (; node; node = node->next) {
        if (isElement(node, name)) visit(node);
        forEachElement(node->children, name, visit);
    }
}

// The document owns the nodes found, so the list must not be used after it is freed.
inline std::vector<xmlNode*> elements(xmlDoc* document, std::string_view name) {
    std::vector<xmlNode*> found;
    forEachElement(xmlDocGetRootElement(document), name, [&](xmlNode* node) { found.push_back(node); });
    return found;
}

// The text of each paragraph of a Word document, every part of which must parse as XML.
inline std::vector<std::string> wordParagraphs(const Bytes& docx) {
    const auto entries = readZip(docx);
    for (const auto& entry : entries) {
        EXPECT_TRUE(parseXml(entry.data)) << entry.name;
        for (const auto& error : parseErrors()) ADD_FAILURE() << entry.name << ": " << error.message;
    }
    std::vector<std::string> paragraphs;
    const auto document = parseXml(entryData(entries, "word/document.xml"));
    if (!document) return paragraphs;
    // A paragraph nested in another is listed itself, and its text also appears in that of the
    // outer one.
    for (xmlNode* paragraph : elements(document.get(), "p")) paragraphs.push_back(nodeText(paragraph));
    return paragraphs;
}

} // namespace vellacord::testing
