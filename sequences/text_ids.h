#pragma once
// The language library's texts by name: first those the load and
// configuration runs show, then the windows' own captions and messages.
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
// A Stop confirmed once every block is written, before the restart: the
// message at the Stop and the status line the run ends with.
inline constexpr int kStopWrittenUnchecked = 373;
inline constexpr int kStoppedWrittenUnchecked = 374;
// Formatted with the page's address: no two reads of it were alike.
inline constexpr int kReadBackReadsDisagree = 375;
// Formatted with the file and the system's reason.
inline constexpr int kRecordNotWritten = 377;
inline constexpr int kVerifyAfterLoad = 560;
// Reading a unit: a read into a file, a compare with one, the backup before
// a load.
inline constexpr int kReadingPercent = 380;
inline constexpr int kReadingDone = 381;
inline constexpr int kUnitHoldsFile = 382;
inline constexpr int kReadInterrupted = 383;
inline constexpr int kUnitDiffers = 384;
inline constexpr int kFileNotWritten = 385;
inline constexpr int kReadFailed = 386;
inline constexpr int kRestartByHandAfterRead = 387;
// Formatted with the backup's file name; the failed one with the read's end.
inline constexpr int kBackupSaved = 388;
inline constexpr int kBackupFailed = 389;
// orvload's lines: a compare's differing range, and where a read went.
inline constexpr int kDifferingRange = 390;
inline constexpr int kReadSavedAs = 391;
// The read's progress line, as the read-back's (474).
inline constexpr int kReadProgress = 392;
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
// The serial-number counters in words, put into the texts that name one.
inline constexpr int kDelegateCounterWords = 420;
inline constexpr int kCentralCounterWords = 421;
// Start with a used-up counter: a unit without a number would get none.
inline constexpr int kCounterUsedUpAtStart = 422;
// A proposal saved after another copy had given the number out.
inline constexpr int kProposalGivenOut = 423;
inline constexpr int kDirectLoadPrompt = 455;
inline constexpr int kPowerOffConnectCable = 460;
inline constexpr int kSerialTwoThousandOrHigher = 461;
inline constexpr int kStartWithSelectKey = 462;
inline constexpr int kStartWithCableButton = 463;
inline constexpr int kFailedToContact = 464;
inline constexpr int kRestartByHand = 465;
inline constexpr int kLoadFailed = 466;
// Formatted with the counter in words (kDelegateCounterWords, kCentralCounterWords).
inline constexpr int kSerialCounterUsedUp = 467;
inline constexpr int kSerialCounterNotSaved = 468;
inline constexpr int kPortUnavailable = 540;
inline constexpr int kPortChangeRefused = 541;
inline constexpr int kAdapterNeedsModemLines = 542;
// Before a load whose settings leave the loader adapter to the operator.
inline constexpr int kAdapterQuestion = 451;
inline constexpr int kNoAdapterNotice = 452;

// The windows' captions and messages.
// Buttons of the dialogs.
inline constexpr int kOk = 10;
inline constexpr int kCancel = 11;
inline constexpr int kHelpButton = 12;

// The welcome page.
inline constexpr int kWelcomeHeader = 150;
inline constexpr int kWelcomeLoadHint = 152;
inline constexpr int kWelcomeConfigureHint = 153;

// The main menu and the source-file dialog.
inline constexpr int kFileMenu = 200;
inline constexpr int kSettingsMenuItem = 201;
inline constexpr int kSourceFileMenuItem = 202;
inline constexpr int kExitMenuItem = 203;
inline constexpr int kLoadMenuItem = 220;
inline constexpr int kConfigureMenuItem = 240;
inline constexpr int kHelpMenu = 260;
inline constexpr int kAdviceMenuItem = 261;
inline constexpr int kAboutMenuItem = 262;
inline constexpr int kSourceFileDialogTitle = 280;
inline constexpr int kFirmwareFileFilter = 281;
inline constexpr int kNotAFirmwareFile = 282;

// The load and configuration pages.
inline constexpr int kNoSourceFileSelected = 300;
// "- Delegate unit", "- Central unit": the source file's unit type shows
// kUnitTypeNames + its FirmwareKind (310 itself has no text).
inline constexpr int kUnitTypeNames = 310;
inline constexpr int kDelegateUnit = kUnitTypeNames + 1;
inline constexpr int kCentralUnit = kUnitTypeNames + 2;
inline constexpr int kLoadHeader = 320;
inline constexpr int kStatusHeader = 321;
inline constexpr int kSourceFileHeader = 322;
inline constexpr int kSourceVersionHeader = 323;
inline constexpr int kTargetUnitGroup = 324;
inline constexpr int kResetParameters = 325;
inline constexpr int kTargetChoices = 328;
inline constexpr int kWaitingForStart = 347;
inline constexpr int kResetAndDeleteDelegateFirmware = 348;
inline constexpr int kConfigurationHeader = 350;
inline constexpr int kSerialNumberHeader = 351;
inline constexpr int kNewSerialNumberLabel = 352;
inline constexpr int kNextAvailableButton = 353;
inline constexpr int kSaveButton = 354;
inline constexpr int kUnlockButton = 355;
inline constexpr int kSaveAsCounterBase = 356;
inline constexpr int kDataChannelGroup = 357;

// The loader adapter at program start.
inline constexpr int kAdapterIntroduction = 450;

// The settings dialog.
inline constexpr int kSettingsTitle = 500;
inline constexpr int kAutomaticLanguage = 511;
inline constexpr int kLanguageLabel = 512;
inline constexpr int kLanguageChangeAtRestart = 513;
inline constexpr int kTargetProcessorGroup = 520;
inline constexpr int kSerialPortGroup = 530;
// Beside a port list entry whose device the system does not have.
inline constexpr int kPortDeviceMissing = 376;
inline constexpr int kLoaderAdapterGroup = 550;
inline constexpr int kLoaderAdapterHint = 551;
inline constexpr int kAdapterNeverItem = 555;
inline constexpr int kAdapterAlwaysItem = 556;
inline constexpr int kAdapterAskItem = 557;
inline constexpr int kBackupBeforeLoad = 570;

// orvload's own lines. The identified unit: "%s" for its type (411, 412),
// its serial number and its version; then the data channel, where read.
inline constexpr int kUnitLine = 410;
inline constexpr int kDelegateUnitName = 411;
inline constexpr int kCentralUnitName = 412;
inline constexpr int kDataChannelSuffix = 413;
// The answers to a question beside OK (10) and Cancel (11), the default
// answer ("%s"), and why a question was answered without the operator.
inline constexpr int kYes = 414;
inline constexpr int kNo = 415;
inline constexpr int kNobodyCanAnswer = 416;
inline constexpr int kDefaultAnswer = 417;
inline constexpr int kStoppingAtTheNextCheck = 418;
inline constexpr int kPortCannotSetModemLines = 419;
inline constexpr int kNotACentralUnit = 469;
inline constexpr int kNoDataChannel = 470;
// What a failure of the system's concerns: the system's own words follow.
inline constexpr int kProductionRecordName = 471;
inline constexpr int kSettingsName = 472;
// The progress lines: per cent, done, total, bytes a second, time left.
inline constexpr int kProgrammingProgress = 473;
inline constexpr int kReadBackProgress = 474;

// The about box and the help windows.
inline constexpr int kAboutTitle = 601;
inline constexpr int kProductDescription = 610;
inline constexpr int kSoftwareVersionLabel = 615;
inline constexpr int kAdviceTitle = 801;
inline constexpr int kSettingsHelpTitle = 901;
inline constexpr int kSerialPortHelp = 910;
inline constexpr int kTargetProcessorHelp = 911;

}  // namespace orv::text
