#include "sound/AlsaDiagnostics.h"

#include <dlfcn.h>

namespace {

// ALSA's error handler and the call that installs one (alsa/error.h); a null
// handler puts ALSA's default, which prints to the error stream, back.
using ErrorHandler = void (*)(const char* file, int line, const char* function, int error, const char* format,
                              ...);
using SetErrorHandler = int (*)(ErrorHandler handler);

void ignoreDiagnostic(const char*, int, const char*, int, const char*, ...) {}

SetErrorHandler setErrorHandlerOf(void* library) {
    return library ? reinterpret_cast<SetErrorHandler>(dlsym(library, "snd_lib_error_set_handler")) : nullptr;
}

}  // namespace

AlsaDiagnostics::AlsaDiagnostics() {
    library = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    SetErrorHandler setErrorHandler = setErrorHandlerOf(library);
    if (setErrorHandler) setErrorHandler(ignoreDiagnostic);
}

AlsaDiagnostics::~AlsaDiagnostics() {
    if (!library) return;
    if (SetErrorHandler setErrorHandler = setErrorHandlerOf(library)) setErrorHandler(nullptr);
    dlclose(library);
}
