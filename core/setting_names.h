#pragma once
// The names of the program's settings values, program-wide.
#include <cstdint>
#include <string_view>

namespace orv {

struct SettingNames {
  std::string_view comPort;                       // text, "COM1": older form of the port
  std::string_view comPortUpd;                    // integer: n of COMn, 1 to 32
  std::string_view sourceFile;                    // text, "": full path of the firmware file
  std::string_view targetProcessorType;           // integer, 3: a Processor (0 A0 … 3 E1)
  std::string_view loaderAdapterSelection;        // integer, 2: 0 Never, 1 Always, 2 Ask
  std::string_view assistModeInformationCounter;  // integer, 0: times text 450 was shown
  std::string_view delegateSerial;    // integer: last serial number given to a delegate unit
  std::string_view centralSerial;     // integer: last serial number given to a central unit
  std::string_view verifyAfterLoad;   // integer, 1: read the programmed bytes back (0: do not)
  std::string_view backupBeforeLoad;  // integer, 0: 1 reads the unit into a file before a load
};

inline constexpr SettingNames kSettingNames{
    .comPort = "ComPort",
    .comPortUpd = "ComPortUpd",
    .sourceFile = "SourceFile",
    .targetProcessorType = "TargetProcessorType",
    .loaderAdapterSelection = "LoaderAdapterSelection",
    .assistModeInformationCounter = "AssistModeInformationCounter",
    .delegateSerial = "DelegateSerial",
    .centralSerial = "CentralSerial",
    .verifyAfterLoad = "VerifyAfterLoad",
    .backupBeforeLoad = "BackupBeforeLoad",
};

// Integer, 0: 0 automatic (follow the user's language), 1 English, 2 Swedish.
inline constexpr std::string_view kSoftwareLanguageSelection = "SoftwareLanguageSelection";

// A serial-number counter first created by the next-available button starts
// at 0 (first number offered 1); one first created by a load run starts at
// 999 (first number given 1000).
inline constexpr std::int32_t kSerialCounterStartForNextAvailable = 0;
inline constexpr std::int32_t kSerialCounterStartForLoadRun = 999;

}  // namespace orv
