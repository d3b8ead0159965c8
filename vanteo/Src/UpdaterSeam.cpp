/*
 * Supplies updater functions with empty bodies, so calling them changes nothing.
 */
#include "Vanteos.h"

namespace vanteo {

void DeleteUpdateFiles() {}
void RunUpdaterExecutable(const char*) {}

} // namespace vanteo
