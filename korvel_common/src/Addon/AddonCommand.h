#pragma once

#include "Foundation/KorvelExport.h"

// The codes of the host add-on's menu and palette commands.
namespace Korvan {

enum AddonCommand : int
{
    kNoCommand = 0,
    kDetail = 475612,
    kDataVerification = 841539,
    kReports = 841540,
    kPelluraSettings = 841541,
    kPelluraInstanceAssignment = 841543,
    kPelluraTypeAssignment = 841544,
    kPelluraEstimations = 841545,
    kPalette = 984373,
    kMaterial = 2932489,
    kSandwich = 7163747,
    kSetting = 7456784,
    kSettingOffline = 7456785,
    kSigning = 7845648,
    kCadastre = 8129215,
    kReloadConfiguration = 9246787,
    kRescanPlugins = 9246788,
    kIfcTranslatorHelp = 9246789,
    kHelp = 9246790,
    kObject = 23290093,
    kWindLoad = 45849363,
};

// The web application's route of a command; empty for a code it does not know.
KORVEL_API const char* RouteOfCommand(int command);

} // namespace Korvan
