// libcurl, loaded when first used. The program's HTTP requests (update, proxy detection, the
// HTTP relay of transfers) are rare, and the library with its TLS, SSH and Kerberos
// dependencies would otherwise be mapped and initialised from the start. These are the entry
// points the program calls; each loads the library on its first call and forwards to it.
#define CURL_DISABLE_TYPECHECK 1
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>

namespace {

struct TCurlApi {
    CURLcode (*GlobalInit)(long) = nullptr;
    CURL* (*EasyInit)() = nullptr;
    CURLcode (*EasySetopt)(CURL*, CURLoption, ...) = nullptr;
    CURLcode (*EasyPerform)(CURL*) = nullptr;
    void (*EasyCleanup)(CURL*) = nullptr;
    CURLcode (*EasyGetinfo)(CURL*, CURLINFO, ...) = nullptr;
    void (*EasyReset)(CURL*) = nullptr;
    const char* (*EasyStrerror)(CURLcode) = nullptr;
    curl_slist* (*SlistAppend)(curl_slist*, const char*) = nullptr;
    void (*SlistFreeAll)(curl_slist*) = nullptr;
    bool Loaded = false;
};

template <typename F>
bool Resolve(void* lib, const char* name, F& fn) {
    fn = reinterpret_cast<F>(dlsym(lib, name));
    return fn != nullptr;
}

// Loaded once (thread-safe); all entry points stay null when the library is missing.
const TCurlApi& Api() {
    static const TCurlApi api = [] {
        TCurlApi a;
        void* lib = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            return a;
        const bool all = Resolve(lib, "curl_global_init", a.GlobalInit) &&
                         Resolve(lib, "curl_easy_init", a.EasyInit) &&
                         Resolve(lib, "curl_easy_setopt", a.EasySetopt) &&
                         Resolve(lib, "curl_easy_perform", a.EasyPerform) &&
                         Resolve(lib, "curl_easy_cleanup", a.EasyCleanup) &&
                         Resolve(lib, "curl_easy_getinfo", a.EasyGetinfo) &&
                         Resolve(lib, "curl_easy_reset", a.EasyReset) &&
                         Resolve(lib, "curl_easy_strerror", a.EasyStrerror) &&
                         Resolve(lib, "curl_slist_append", a.SlistAppend) &&
                         Resolve(lib, "curl_slist_free_all", a.SlistFreeAll);
        if (!all) {
            dlclose(lib);
            return TCurlApi{};
        }
        a.Loaded = true;
        return a;
    }();
    return api;
}

}  // namespace

// The signatures are libcurl's own: their last named parameters are enums, which clang
// warns about before va_start although they pass as int.
#ifdef __clang__
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wvarargs"
#endif

extern "C" {

CURLcode curl_global_init(long flags) {
    return Api().Loaded ? Api().GlobalInit(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() {
    return Api().Loaded ? Api().EasyInit() : nullptr;
}

// The argument's type follows the option's range, as libcurl reads it.
CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
    if (!Api().Loaded || !curl)
        return CURLE_FAILED_INIT;
    va_list ap;
    va_start(ap, option);
    CURLcode rc;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        rc = Api().EasySetopt(curl, option, va_arg(ap, long));
    } else if (option < CURLOPTTYPE_OFF_T) {
        rc = Api().EasySetopt(curl, option, va_arg(ap, void*));  // data and function pointers
    } else if (option < CURLOPTTYPE_BLOB) {
        rc = Api().EasySetopt(curl, option, va_arg(ap, curl_off_t));
    } else {
        rc = Api().EasySetopt(curl, option, va_arg(ap, void*));
    }
    va_end(ap);
    return rc;
}

CURLcode curl_easy_perform(CURL* curl) {
    return Api().Loaded && curl ? Api().EasyPerform(curl) : CURLE_FAILED_INIT;
}

void curl_easy_cleanup(CURL* curl) {
    if (Api().Loaded && curl)
        Api().EasyCleanup(curl);
}

// Every info the program asks for is written through one pointer.
CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
    if (!Api().Loaded || !curl)
        return CURLE_FAILED_INIT;
    va_list ap;
    va_start(ap, info);
    void* out = va_arg(ap, void*);
    va_end(ap);
    return Api().EasyGetinfo(curl, info, out);
}

void curl_easy_reset(CURL* curl) {
    if (Api().Loaded && curl)
        Api().EasyReset(curl);
}

const char* curl_easy_strerror(CURLcode code) {
    return Api().Loaded ? Api().EasyStrerror(code) : "libcurl is not available";
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
    return Api().Loaded ? Api().SlistAppend(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
    if (Api().Loaded && list)
        Api().SlistFreeAll(list);
}

}  // extern "C"

#ifdef __clang__
#pragma clang diagnostic pop
#endif
