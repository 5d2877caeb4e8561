/*
 * On Linux, defines the libcurl and libcrypto functions the program calls as forwarders to the
 * real ones. The first call to a forwarder opens its library if need be, finds the symbol and
 * keeps the pointer in a local static; later calls go straight through it. PreloadRemoteLibraries
 * opens both libraries on a thread of its own, and a call that arrives meanwhile waits on the same
 * statics. A library or symbol that cannot be found becomes a std::runtime_error. Elsewhere only
 * an empty PreloadRemoteLibraries remains.
 */
#include "client/shell/libraries_on_demand.h"

#ifdef __linux__

// The program's own definitions of the libcurl and libcrypto functions it calls: each opens its
// library on first use and passes the call on. The program then needs neither at start-up.
#define CURL_DISABLE_TYPECHECK
#include <cstdarg>
#include <dlfcn.h>
#include <stdexcept>
#include <string>
#include <thread>

#include <curl/curl.h>
#include <openssl/evp.h>

namespace cartwell {

namespace {

struct Library {
    const char* fileName;
    void* handle;
};

// Checked on every request, not only the first: a handle that failed to open stays null in its
// static, so each later request throws too and the open is not tried again.
Library& openLibrary(Library& library) {
    if (library.handle == nullptr) {
        // dlerror() gives an error once and only to the thread it happened on. If the preload
        // thread's open failed, a later caller gets null here and the text ends in "not found".
        const char* why = dlerror();
        throw std::runtime_error(std::string("Cannot load ") + library.fileName + ": " +
                                 (why != nullptr ? why : "not found"));
    }
    return library;
}

Library& curlLibrary() {
    // Initialising a local static is thread-safe, so the library is opened once even if the
    // preload thread and a remote call meet here. RTLD_NOW makes unresolved symbols fail at this
    // point and not in the middle of a later call.
    static Library library{"libcurl.so.4", dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL)};
    return openLibrary(library);
}

Library& cryptoLibrary() {
    static Library library{"libcrypto.so.3", dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL)};
    return openLibrary(library);
}

template <class F> F* symbol(Library& library, const char* name) {
    // The search goes through the library's handle because this program defines functions of the
    // same names; a global search could find the forwarder itself, which would then call itself
    // without end.
    void* found = dlsym(library.handle, name);
    if (found == nullptr) {
        throw std::runtime_error(std::string(library.fileName) + " has no " + name);
    }
    return reinterpret_cast<F*>(found);
}

} // namespace

void PreloadRemoteLibraries() {
    std::thread([] {
        // An exception leaving a thread's function would end the program. If libcurl fails to
        // open, libcrypto is skipped here and opened by its own first call.
        try {
            curlLibrary();
            cryptoLibrary();
        } catch (const std::exception&) {
            // The first call that needs the library reports it.
        }
    }).detach();
}

} // namespace cartwell

using cartwell::cryptoLibrary;
using cartwell::curlLibrary;
using cartwell::symbol;

// One function passed on: its own type from the library's header, looked up once.
#define CARTWELL_PASS_ON(library, name, params, args)                                              \
    extern "C" auto name params->decltype(name args) {                                             \
        static auto* const real = symbol<decltype(name)>(library(), #name);                        \
        return real args;                                                                          \
    }

// Each use expands to a C function with the library's own name. The return type comes from the
// header's declaration, and parameters that disagree with it do not compile. If the lookup throws,
// the static stays unset and the next call looks again.
CARTWELL_PASS_ON(curlLibrary, curl_global_init, (long flags), (flags))
CARTWELL_PASS_ON(curlLibrary, curl_easy_init, (), ())
CARTWELL_PASS_ON(curlLibrary, curl_easy_perform, (CURL * curl), (curl))
CARTWELL_PASS_ON(curlLibrary, curl_easy_strerror, (CURLcode code), (code))
CARTWELL_PASS_ON(curlLibrary, curl_slist_append, (curl_slist * list, const char* text),
                 (list, text))
CARTWELL_PASS_ON(curlLibrary, curl_multi_init, (), ())
CARTWELL_PASS_ON(curlLibrary, curl_multi_add_handle, (CURLM * multi, CURL* curl), (multi, curl))
CARTWELL_PASS_ON(curlLibrary, curl_multi_remove_handle, (CURLM * multi, CURL* curl), (multi, curl))
CARTWELL_PASS_ON(curlLibrary, curl_multi_perform, (CURLM * multi, int* running), (multi, running))
CARTWELL_PASS_ON(curlLibrary, curl_multi_poll,
                 (CURLM * multi, curl_waitfd* extra, unsigned int count, int timeoutMs, int* ready),
                 (multi, extra, count, timeoutMs, ready))
CARTWELL_PASS_ON(curlLibrary, curl_multi_info_read, (CURLM * multi, int* left), (multi, left))
CARTWELL_PASS_ON(curlLibrary, curl_multi_wakeup, (CURLM * multi), (multi))
CARTWELL_PASS_ON(curlLibrary, curl_multi_cleanup, (CURLM * multi), (multi))
CARTWELL_PASS_ON(curlLibrary, curl_easy_cleanup, (CURL * curl), (curl))
CARTWELL_PASS_ON(curlLibrary, curl_slist_free_all, (curl_slist * list), (list))

// The option's number tells the type of its one argument.
extern "C" CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
    static auto* const real = symbol<decltype(curl_easy_setopt)>(curlLibrary(), __func__);
    va_list args;
    va_start(args, option);
    CURLcode result;
    // A variadic argument cannot be passed on unread, and it must be read with its right type. The
    // bounds are tested in rising order: CURLOPT_TIMEOUT is 13, below 10000, and is read as a
    // long; CURLOPT_URL is 10002, below 20000, and is read as a pointer.
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        result = real(curl, option, va_arg(args, long));
    } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
        result = real(curl, option, va_arg(args, void*));
    } else if (option < CURLOPTTYPE_OFF_T) {
        result = real(curl, option, va_arg(args, void (*)()));
    } else if (option < CURLOPTTYPE_BLOB) {
        result = real(curl, option, va_arg(args, curl_off_t));
    } else {
        result = real(curl, option, va_arg(args, void*));
    }
    va_end(args);
    return result;
}

// Every piece of information is written through a pointer.
extern "C" CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
    static auto* const real = symbol<decltype(curl_easy_getinfo)>(curlLibrary(), __func__);
    va_list args;
    va_start(args, info);
    // The pointer types differ by the information asked for, but the address goes on unchanged, so
    // one read as void* serves them.
    void* target = va_arg(args, void*);
    va_end(args);
    return real(curl, info, target);
}

// These go through cryptoLibrary, so hashing alone does not open libcurl.
CARTWELL_PASS_ON(cryptoLibrary, EVP_MD_CTX_new, (), ())
CARTWELL_PASS_ON(cryptoLibrary, EVP_MD_CTX_free, (EVP_MD_CTX * context), (context))
CARTWELL_PASS_ON(cryptoLibrary, EVP_sha256, (), ())
CARTWELL_PASS_ON(cryptoLibrary, EVP_DigestInit_ex,
                 (EVP_MD_CTX * context, const EVP_MD* type, ENGINE* engine),
                 (context, type, engine))
CARTWELL_PASS_ON(cryptoLibrary, EVP_DigestUpdate,
                 (EVP_MD_CTX * context, const void* data, size_t count), (context, data, count))
CARTWELL_PASS_ON(cryptoLibrary, EVP_DigestFinal_ex,
                 (EVP_MD_CTX * context, unsigned char* digest, unsigned int* size),
                 (context, digest, size))

#else

void cartwell::PreloadRemoteLibraries() {}

#endif
