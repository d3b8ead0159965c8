#pragma once

#include "Foundation/KorvelExport.h"

#include <string>

// One text that identifies this computer and its user: the user name, the
// system's product id and the hardware facts, always in the same order and
// form, so the same machine and user always give the same text. The add-on
// core hashes it into its machine identifier; the plug-in manager derives
// each plug-in's secret from it.
class KORVEL_API PCUIDGenerator
{
public:
    PCUIDGenerator() = delete;

    // "User:" + name + "ProductID:" + id, then the operating system's name,
    // the main board's "MB_SerNum:", "MB_Other:", "MB_PartNum:" and the
    // first fixed local disk's "VolumeSerialNumber:" and "SystemName:", each
    // UTF-16 unit kept as its low byte. Cached once the hardware facts could
    // be read; without them only the user part, and the next call tries again.
    static std::string GetUID();
    static std::wstring GetUserAndProductID();
    // The registry's "ProductId" of the current or the NT version key; empty
    // when neither has it.
    static std::wstring GetWindowsProductId();

    // 128 lower-case hex digits: SHA-512 of the plug-in's name (UTF-8), the
    // identification text fixed on the first call, and the secret salt
    // (the setting "pluginsecretsalt", 19 characters by default).
    static std::string GetSecretForPlugin(const std::wstring& pluginPath);
    // The file name of the path without its last extension and without
    // what comes up to the first "Plugin_".
    static std::wstring GetPluginName(const std::wstring& pluginPath);
    static std::string GetPluginSecretSalt();

    // Forgets the cached texts (the machine's facts changed; tests).
    static void ClearCache();
};

// The identification text computed on a worker thread; waits until the
// worker has finished rather than give up with an empty text.
KORVEL_API std::string GetUIDFromWorker();
