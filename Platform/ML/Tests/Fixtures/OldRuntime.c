/* Poses as onnxruntime 1.14: it reports that version and offers no API newer than 14. */
#include <stddef.h>
#include <stdint.h>

static const void* getApi(uint32_t version) {
    (void)version;
    return NULL;
}

static const char* getVersionString(void) { return "1.14.0"; }

struct ApiBase {
    const void* (*getApi)(uint32_t);
    const char* (*getVersionString)(void);
};

static const struct ApiBase base = {getApi, getVersionString};

const struct ApiBase* OrtGetApiBase(void) { return &base; }
