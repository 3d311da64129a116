#include <gtest/gtest.h>

#include "Normavel/Tests/ClassCases.hpp"
#include "Normavel/tn/en/Electronic.hpp"
#include "Normavel/tn/en/Telephone.hpp"

namespace normavel::tn::en {
namespace {

using testing::expect_class;

TEST(WrittenElectronic, Readings) {
    expect_class(electronic::parse, {
        // Word pairs.
        {"input / output", "input slash output"},
        {"Yes/No/Maybe", "yes slash no slash maybe"},
        {"AND/or", std::nullopt},
        {"3/4", std::nullopt},
        {"hello world", std::nullopt},
        // IPv4, without a range check.
        {"192.168.0.1", "one nine two dot one six eight dot zero dot one"},
        {"999.999.999.999", "nine nine nine dot nine nine nine dot nine nine nine dot nine nine nine"},
        {"1.2.3", std::nullopt},
        // E-mail.
        {"first.last@company.io", "first dot last at company dot io"},
        {"info@example.xyz", "info at example dot XYZ"},
        {"info@example.com", "info at example dot com"},
        {"a@b@c.com", std::nullopt},
        {"http://user:pass@example.com", "HTTP user pass at example dot com"},
        {"john..smith@example.com", "john dot  dot smith at example dot com"},
        // Schemes and "www.".
        {"https://www.nvidia.com", "HTTPS colon slash slash WWW dot NVIDIA dot com"},
        {"https://example.com/", "HTTPS colon slash slash example dot com slash"},
        {"http://localhost:8080", "HTTP colon slash slash localhost colon eight zero eight zero"},
        {"FILE:///tmp/a.json", "file colon slash slash slash tmp slash a dot JSON"},
        {"ftp://files.example.uk", "FTP colon slash slash files dot example dot UK"},
        {"http://", "HTTP colon slash slash"},
        {"http:", std::nullopt},
        {"http", std::nullopt},
        {"www.example.co.uk", "WWW dot example dot co dot UK"},
        {"www.example.xyz", "WWW dot example dot xyz"},
        {"www.example.com/page?id=5", "WWW dot example dot com slash page id five"},
        {"www.example..com", "WWW dot example dot dot com"},
        {"www.earlyaccessprogram.com", "WWW dot early access program dot com"},
        {"www.nvidiadrive.com", "WWW dot NVIDIA drive dot com"},
        {"www.cuda.com", "WWW dot CUDA dot com"},
        {"www.earlyaccessx.com", "WWW dot earlyaccessx dot com"},
        // Bare names.
        {"example.de", "example dot DE"},
        {"example.xyz", "example dot xyz"},
        {"nvidia.com", "nvidia dot com"},
        {"uk.example.com", "uk dot example dot com"},
        {"example.com/photo.jpg", "example dot com slash photo dot jpeg"},
        {"example.com/", "example dot com slash "},
        {"example..com", std::nullopt},
        {"3.14", std::nullopt},
        {"1.2.ab", std::nullopt},
        {".com", std::nullopt},
        {"example.", std::nullopt},
        {"", std::nullopt},
    });
}

TEST(WrittenTelephone, Readings) {
    expect_class(telephone::parse, {
        {"(555) 123-4567", "five five five, one two three, four five six seven"},
        {"+44 20 7946 0958", "plus four four, two zero, seven nine four six, zero nine five eight"},
        {"+ 555 123 4567", "plus five five five, one two three, four five six seven"},
        {"123-4567", "one two three, four five six seven"},
        {"12-34-56", std::nullopt},
        {"555-123A", std::nullopt},
        {"555/123/4567", std::nullopt},
        {"555,123,4567", std::nullopt},
        {"5551234567", std::nullopt},
        {"+5551234567", std::nullopt},
        {"1+555 123 4567", "one five five five, one two three, four five six seven"},
        {"(555)) 123 4567", "five five five, one two three, four five six seven"},
        // Vanity numbers.
        {"1-800-FLOWERS", "one, eight hundred, FLOWERS"},
        {"1-800-GO-HOME", "one, eight hundred, GO HOME"},
        {"007-555-HELP", "seven, five hundred fifty five, HELP"},
        {"800-FLOWERS", std::nullopt},
        {"1-800-flowers", std::nullopt},
        {"1-800-FLOWERS1", std::nullopt},
        {"1--800-555-1234", "one, eight zero zero, five five five, one two three four"},
        {"99999999999999999999-A-1", std::nullopt},
        {"+1-", std::nullopt},
        {"+", std::nullopt},
        {"", std::nullopt},
    });
}

} // namespace
} // namespace normavel::tn::en
