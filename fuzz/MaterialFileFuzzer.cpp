// Material files: the key/value text applied to a material record.
#include <sstream>
#include <string>

#include "assets/MaterialDescription.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    MaterialDescription d;
    d.type = 2;  // the import's record before its material files: flat colour
    applyMaterialFileParams(in, &d);
    if (d.type < 1 || d.type > 5) __builtin_trap();  // only the five keywords change the type
    return 0;
}
