#pragma once
// The language-library texts the load and configuration runs show.
namespace orv::text {

inline constexpr int kAreYouSure = 50;
inline constexpr int kSettingsWillBeErased = 51;
inline constexpr int kNoEcho = 313;
inline constexpr int kEchoMismatch = 314;
inline constexpr int kNoLoaderContact = 315;
inline constexpr int kWriteFailed = 316;
inline constexpr int kNoContactAfterRestart = 317;
inline constexpr int kInterrupted = 318;
inline constexpr int kTargetMismatch = 319;
inline constexpr int kStart = 326;
inline constexpr int kStop = 327;
inline constexpr int kSendingBootLoader = 329;
inline constexpr int kNewerTargetVersion = 330;
inline constexpr int kProgramming = 331;
inline constexpr int kPercentDone = 332;
inline constexpr int kHundredPercentDone = 333;
inline constexpr int kRestarting = 334;
inline constexpr int kVerifyingSerial = 335;
inline constexpr int kWritingSerial = 336;
inline constexpr int kReceivedSerial = 337;
inline constexpr int kKeptSerial = 338;
inline constexpr int kSerialWriteFailed = 339;
inline constexpr int kLoadingDone = 341;
inline constexpr int kMemoryModelMismatch = 344;
inline constexpr int kVerifyingTarget = 345;
inline constexpr int kPartiallyLoaded = 346;
inline constexpr int kStarting = 349;
inline constexpr int kVerifyingPercent = 370;
inline constexpr int kVerifyFailed = 371;
inline constexpr int kOldFirmwareStillRuns = 372;
inline constexpr int kVerifyAfterLoad = 560;
inline constexpr int kSearchingForTarget = 400;
inline constexpr int kNoOrUnknownTarget = 401;
inline constexpr int kSerialWritten = 402;
inline constexpr int kSerialWriteRefused = 403;
inline constexpr int kInvalidSerial = 404;
inline constexpr int kSerialMarksNoNumber = 405;
inline constexpr int kUnlocked = 406;
inline constexpr int kUnlockFailed = 407;
inline constexpr int kChannelSaveFailed = 408;
inline constexpr int kChannelSaved = 409;
inline constexpr int kDirectLoadPrompt = 455;
inline constexpr int kPowerOffConnectCable = 460;
inline constexpr int kSerialTwoThousandOrHigher = 461;
inline constexpr int kStartWithSelectKey = 462;
inline constexpr int kStartWithCableButton = 463;
inline constexpr int kFailedToContact = 464;
inline constexpr int kRestartByHand = 465;
inline constexpr int kLoadFailed = 466;
// Formatted with the counter's setting name.
inline constexpr int kSerialCounterUsedUp = 467;
inline constexpr int kSerialCounterNotSaved = 468;
inline constexpr int kPortUnavailable = 540;
inline constexpr int kPortChangeRefused = 541;
inline constexpr int kAdapterNeedsModemLines = 542;
// Before a load whose settings leave the loader adapter to the operator.
inline constexpr int kAdapterQuestion = 451;
inline constexpr int kNoAdapterNotice = 452;

}  // namespace orv::text
