// Linked with --wrap into a build of the self-check program: the module's
// normalisation with one known fault, -1 turned into the wildcard.
#include <cstdint>

extern "C" int32_t __real__Z17NormalizeSkribAnyi(int32_t v);

extern "C" int32_t __wrap__Z17NormalizeSkribAnyi(int32_t v) {
  return v == -1 ? -359 : __real__Z17NormalizeSkribAnyi(v);
}
