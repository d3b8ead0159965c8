/*
 * Gives other sources the add-on object, the host version and the handlers; TheAddon lends its
 * pointer without ownership.
 */
#pragma once

#include "host/api/HostApi.h"

#include <string>

namespace vanteo {

class Addon;

Addon* TheAddon();
int HostVersion();
void UpdateMenuTexts();
void SendFindShortcut();
int32_t MenuCommandHandler(const kvhost::MenuParams* params);
int32_t PaletteListener(int32_t command, int32_t value);
int32_t ProjectEventHandlerProc(uint32_t event, int32_t param);
std::wstring GetModuleFolder();

} // namespace vanteo
