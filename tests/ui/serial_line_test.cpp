// The serial line as the window meets it on a bench: a port change asked for
// in the middle of an exchange, a port that fails under the worker, and a
// loader adapter on a port that cannot drive its lines.
#include <QTest>
#include <QThread>
#include <QTimer>

#include "sequences/text_ids.h"
#include "serial/serialcomm.h"
#include "tests/ui/real_window.h"

using orv::test::RealWindow;
using orv::test::WindowSetup;
namespace serial = orv::serial;
namespace text = orv::text;

namespace {

constexpr int kPortChangeRefused = 541;

// A port whose device vanishes once its events are armed, as a pulled USB
// adapter does; everything else works.
class VanishingPort final : public serial::Port {
 public:
  serial::PortCapabilities Capabilities() const override { return {true, true, true}; }
  serial::PortStatus SetLineSpeed(std::uint32_t, bool) override { return {}; }
  serial::PortStatus SetModemLine(serial::ModemLine, bool) override { return {}; }
  serial::PortStatus StartWrite(std::span<const std::uint8_t>) override { return {}; }
  serial::WriteState PollWrite(serial::PortStatus*) override {
    return serial::WriteState::kComplete;
  }
  serial::PortStatus Purge(serial::PortQueue) override { return {}; }
  serial::PortStatus ArmEvents(std::uint32_t) override { return {}; }
  serial::EventPoll PollEvents() override {
    return {
        serial::EventPoll::State::kGone, 0, {serial::PortErrc::kGone, 19, "read: No such device"}};
  }
  serial::PortStatus RearmEvents() override { return {}; }
  void DisarmEvents() override {}
  serial::ReadResult ReadByte() override { return {}; }
  serial::PortStatus ClearError() override { return {}; }
  void Close() override {}
};

// The simulated unit behind a port whose driver refuses the modem lines.
class NoModemLinesPort final : public orv::test::WatchedPort {
 public:
  using WatchedPort::WatchedPort;
  serial::PortCapabilities Capabilities() const override {
    auto capabilities = WatchedPort::Capabilities();
    capabilities.modem_lines = false;
    return capabilities;
  }
};

}  // namespace

class SerialLineTest : public QObject {
  Q_OBJECT

 private slots:
  // OK in the settings dialog with a new port, clicked while identification
  // waits: the port stays, the exchange ends as it would have, and the next
  // OK once it is over changes the port.
  void aPortChangeDuringAnExchangeIsRefusedAndWrittenLater() {
    RealWindow w;
    w.ports["COM9"] = "sim:delegate,serial=123";
    QVERIFY(w.Open({}));
    bool clicked = false;
    bool heldWhenClicked = false;
    // At the first pass of the window's pumped waits inside the exchange.
    QTimer::singleShot(0, [&] {
      clicked = true;
      heldWhenClicked = w.serial->LineInUse();
      w.configure->FormShow();
      w.configure->ComPortRzSpinEdit->setValue(5);
      QVERIFY(w.configure->PortChanged);
      w.configure->OKClick();
    });
    w.form->Konfigurera->trigger();

    QVERIFY(clicked);
    QVERIFY(heldWhenClicked);
    QCOMPARE(w.ShownIds(), std::vector<int>{kPortChangeRefused});
    QCOMPARE(w.Messages().History().back().flags, orv::message_flags::kWarning);
    QCOMPARE(w.form->MainRzPageControl->currentWidget(), w.form->ConfigureDelegateTabSheet);
    QCOMPARE(w.form->DelConfigSerNumInfo->text(), QStringLiteral("00000123"));
    QVERIFY(w.serial->PortOpen());
    QCOMPARE(w.settings->PortNumber(), 9);

    QVERIFY(!w.serial->LineInUse());
    w.configure->OKClick();
    QVERIFY(!w.serial->PortOpen());
    QCOMPARE(w.settings->PortNumber(), 5);
    QVERIFY(!w.configure->PortChanged);
  }

  // The worker meets the failure on its own thread; the box comes up on the
  // window's, from its event loop, with the system's text. The window's
  // thread lets the worker's passes run by waiting on the virtual clock.
  void aVanishedPortIsToldInTheGetLastErrorBoxOnTheWindowsThread() {
    RealWindow w;
    const auto passOfTheWorker = [&] {
      w.clock().SleepFor(std::chrono::milliseconds(10));
      QCoreApplication::processEvents();
    };
    w.ownPorts["vanishing"] = [](std::string_view, orv::Clock&) {
      return serial::PortOpenResult{std::make_unique<VanishingPort>(), {}};
    };
    w.ports["COM9"] = "vanishing";
    QVERIFY(w.Open({}));
    QThread* shownOn = nullptr;
    w.onMessage = [&](int) { shownOn = QThread::currentThread(); };
    w.form->LaddaClick();
    for (int pass = 0; pass < 10 && w.Messages().History().empty(); ++pass) passOfTheWorker();
    QVERIFY(!w.Messages().History().empty());

    const auto& shown = w.Messages().History().front();
    QCOMPARE(shown.caption, QStringLiteral("GetLastError"));
    QCOMPARE(shown.text, QStringLiteral("read: No such device"));
    QCOMPARE(shown.flags, orv::message_flags::kInformation);
    QCOMPARE(shownOn, QCoreApplication::instance()->thread());
    // Once, not every pass of the worker.
    for (int pass = 0; pass < 10; ++pass) passOfTheWorker();
    QCOMPARE(w.Messages().History().size(), std::size_t{1});
    QVERIFY(w.serial->Worker()->PortLost());
  }

  // With the loader adapter chosen, Start on a port without RTS and DTR says
  // so and sends nothing.
  void anAdapterOnAPortWithoutModemLinesIsNamedBeforeTheLoad() {
    RealWindow w;
    auto opened = orv::sim::RealTimeUnit::Open("sim:delegate,cpu=E1", w.clock());
    QVERIFY(opened.ok());
    auto unit = std::move(opened).value();
    w.ownPorts["nolines"] = [unit, atClose = w.linesAtClose](std::string_view, orv::Clock&) {
      return serial::PortOpenResult{std::make_unique<NoModemLinesPort>(unit, atClose, nullptr), {}};
    };
    w.ports["COM9"] = "nolines";
    WindowSetup setup;
    setup.adapter = 1;  // always present
    setup.firmware = w.WriteFirmware(orv::sim::UnitKind::kDelegate, 210, 0xE180);
    QVERIFY(w.Open(setup));
    w.form->FormShow();
    QVERIFY(w.form->AdapterPresent);
    w.form->LaddaClick();
    w.form->SelectTargetItem(0);
    const QString statusBefore = w.form->LoadStatusLine->text();
    QTest::mouseClick(w.form->StartLoadButton, Qt::LeftButton);

    QCOMPARE(w.ShownIds(), std::vector<int>{text::kAdapterNeedsModemLines});
    QCOMPARE(w.Messages().History().back().flags, orv::message_flags::kError);
    QCOMPARE(w.form->LoadStatusLine->text(), statusBefore);
    QVERIFY(!w.sequences->Run().LoadRunning);
    QCOMPARE(w.form->StartLoadButton->text(), w.Text(text::kStart));
  }
};

QTEST_MAIN(SerialLineTest)
#include "serial_line_test.moc"
