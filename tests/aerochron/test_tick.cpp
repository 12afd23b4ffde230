// The frame tick and playback: the sequence's time step from Play, the day link and the multiplier; the
// real time that playing counts; the smoothed frame rate on a test clock; Step before and while playing;
// the unattended run's quit and its retry; the cloud tools; the mouse handler's connections while playing
// and paused; the recovery copy; the profiling views and their status text.
#include "editortestmain.h"
#include "logcapture.h"
#include "slotcalls.h"

#include "applications/aerochron/editorstate.h"
#include "applications/aerochron/editorstatics.h"
#include "applications/aerochron/mainwindow.h"
#include "applications/aerochron/startup.h"
#include "clouds/keyframes/environment.h"
#include "clouds/weather/zenthrarenderer.h"
#include "platform/sky/skykeyframer.h"
#include "renderview/rendererhost.h"

#include <QFile>
#include <QStandardPaths>
#include <QTimer>
#include <cerrno>

using aerochron::test::SlotCalls;

namespace
{
// The time TestClock() hands out. A test sets it before calling Idle(), so the elapsed time
// between two ticks is exactly what the test chose.
long long clockMilliseconds = 0;
long long TestClock()
{
    return clockMilliseconds;
}

// Equal but for float rounding (also near 0).
bool Near(float a, float b)
{
    // qFuzzyCompare() is relative to the smaller operand, so against 0 it accepts nothing but 0.
    // Adding 1 to both sides turns it into a tolerance of about 1e-5, enough for the steps from 0
    // to 0.5 compared here.
    return qFuzzyCompare(1.0f + a, 1.0f + b);
}

// Looked up through the global environment at each call, so no test holds on to a keyframer
// pointer.
orvel::sky::SkyKeyframer* Sky()
{
    return aerochron::environment->skyKeyframer;
}

// Swallows the window's close events (a close that something refuses).
class RefuseClose : public QObject
{
public:
    // Both halves are needed: ignore() makes QWidget::close() give up and leave the window
    // visible, because a close event starts out accepted, and returning true keeps the window's
    // own closeEvent() from running and accepting it again.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::Close)
            return false;
        event->ignore();
        ++refused;
        return true;
    }
    int refused = 0;
};
} // namespace

class TickTest : public QObject
{
    Q_OBJECT

  private slots:
    // Qt Test calls this before each test function. The tests rely on a fresh state, for example a
    // lastPlayStep of 0 before the first playing tick and a lastIdleTime of 0 before the first
    // Idle().
    void init() { ResetEditorState(); }

    void theTimeStepFollowsPlayTheDayLinkAndTheMultiplier()
    {
        MainWindow window;
        Ui_MainWindowClass& ui = window.form();
        QVERIFY(window.getRenderer());
        // A playing tick counts 0.01 s. Without the day link the step is 0.01 * 50 = 0.5; with it
        // the product is divided by the 86400 seconds of a day, so 0.01 * 86400 / 86400 = 0.01.
        // Paused rows expect 0 whatever the multiplier is.
        const struct
        {
            bool play, link;
            float multiplier, step;
        } rows[] = {{true, false, 50.0f, 0.5f}, {true, true, 86400.0f, 0.01f}, {false, false, 50.0f, 0.0f},
                    {false, true, 86400.0f, 0.0f}, {true, false, 0.0f, 0.0f}};
        for (const auto& row : rows)
        {
            // Labels a failure with the row's play, link and multiplier, such as "1,0,50", since
            // all rows share the same checks.
            const QByteArray name = QByteArray::number(row.play) + "," + QByteArray::number(row.link) + "," +
                                    QByteArray::number(row.multiplier);
            // No row has a step of 0.25, so a paused tick that overwrote the stored step would
            // show. The last row, playing with multiplier 0, must store its 0 as well.
            GetEditorState().lastPlayStep = 0.25f;
            ui.actionPlay->setChecked(row.play);
            Sky()->SetLinkKeyframeTimeAndDaytime(row.link);
            window.setTimeStepMultiplier(row.multiplier);
            // Puts the time back for each row; otherwise the steps of the rows before would add up
            // and the check against 0.5 + step would fail.
            Sky()->SetTime(0.5);
            window.Idle();
            QVERIFY2(Near(Sky()->GetLastTimeStep(), row.step), name);
            QVERIFY2(qFuzzyCompare(Sky()->GetTimeDays(), 0.5 + double(row.step)), name);
            // Paused, the last playing step is kept for Step.
            QVERIFY2(Near(GetEditorState().lastPlayStep, row.play ? row.step : 0.25f), name);
            // The frame renderer animates only while playing.
            QVERIFY2(window.getRenderer()->GetZenthraRenderer()->GetPaused() == !row.play, name);
        }
    }

    void playingCountsRealTimeEvenWithoutSequenceTime()
    {
        MainWindow window;
        // Makes the sequence step 0, so that anything the ticks add to playRealTime comes from
        // real time alone: three ticks of 0.01 s give 0.03.
        window.setTimeStepMultiplier(0.0f);
        window.form().actionPlay->setChecked(true);
        for (int i = 0; i < 3; ++i)
            window.Idle();
        QVERIFY(qFuzzyCompare(GetEditorState().playRealTime, 0.03f));
        // The environment's time is a double made from a float. 0.03f is about 7e-10 away from
        // 0.03, far outside the relative 1e-12 that qFuzzyCompare() allows for doubles, so the
        // expected value must pass through float too.
        QVERIFY(qFuzzyCompare(aerochron::environment->GetRealTime(), double(0.03f)));
        // Paused, the real time stands (and is still handed to the sequence).
        window.form().actionPlay->setChecked(false);
        window.Idle();
        QVERIFY(qFuzzyCompare(GetEditorState().playRealTime, 0.03f));
        QVERIFY(qFuzzyCompare(aerochron::environment->GetRealTime(), double(0.03f)));
    }

    void theFrameRateIsSmoothedFromTheSecondIdleOn()
    {
        MainWindow window;
        // Idle() now reads its time from TestClock() and so sees no real delays.
        GetEditorState().idleClockMilliseconds = &TestClock;
        clockMilliseconds = 1000;
        // The first tick has no earlier one to measure from: it just stores the time, 1000 ms as
        // 1.0 s, and leaves the rate at 0.
        window.Idle();
        QCOMPARE(GetEditorState().smoothedFrameRate, 0.0f);
        QCOMPARE(GetEditorState().lastIdleTime, 1.0f);
        // 10 ms later the momentary rate is 100. The smoothing keeps nine tenths of the old rate
        // and adds a tenth of the new one: 0.9 * 0 + 0.1 * 100 = 10.
        clockMilliseconds = 1010;
        window.Idle();
        QVERIFY(qFuzzyCompare(GetEditorState().smoothedFrameRate, 10.0f));
        // No time passed: the rate stays as it was.
        window.Idle();
        // An elapsed time of 0 has no finite rate, so such a tick must skip the smoothing.
        QVERIFY(qFuzzyCompare(GetEditorState().smoothedFrameRate, 10.0f));
        // 20 ms is a rate of 50, which gives 0.9 * 10 + 0.1 * 50 = 14.
        clockMilliseconds = 1030;
        window.Idle();
        QVERIFY(qFuzzyCompare(GetEditorState().smoothedFrameRate, 9.0f + 5.0f));
        // Unhooks the test clock, so that no later tick reads its frozen time.
        GetEditorState().idleClockMilliseconds = nullptr;
    }

    void stepTicksWithTheLastPlayingStep()
    {
        MainWindow window;
        Ui_MainWindowClass& ui = window.form();
        // Before any playing tick, Step ticks with 0.
        Sky()->TimeStep(0.3f);
        // The sequence was just stepped by 0.3, so a last time step of 0 proves that Step did
        // tick, with the initial lastPlayStep.
        ui.actionStep->trigger();
        QCOMPARE(Sky()->GetLastTimeStep(), 0.0f);

        // While playing, Step stops playing first, then ticks with the last playing step.
        Sky()->SetLinkKeyframeTimeAndDaytime(false);
        window.setTimeStepMultiplier(50.0f);
        ui.actionPlay->setChecked(true);
        QCOMPARE(window.getIdleTimer()->interval(), 1);
        window.Idle();
        const double afterIdle = Sky()->GetTimeDays();
        // Recomputed from this multiplier the step would be 0.02. The 0.5 expected below shows
        // that Step uses the value stored by the playing tick.
        window.setTimeStepMultiplier(2.0f);
        ui.actionStep->trigger();
        QVERIFY(!ui.actionPlay->isChecked());
        QCOMPARE(window.getIdleTimer()->interval(), 10);
        QVERIFY(!ui.renderViewWidget->continuousUpdate());
        QVERIFY(qFuzzyCompare(Sky()->GetLastTimeStep(), 0.5f));
        // The time moves by one step, not two: stopping play must not add a tick of its own.
        QVERIFY(qFuzzyCompare(Sky()->GetTimeDays(), afterIdle + 0.5));
        // Paused, the next tick moves nothing.
        window.Idle();
        QCOMPARE(Sky()->GetLastTimeStep(), 0.0f);
    }

    void theUnattendedRunClosesTheWindowAndRetriesAfterTheQuitTime()
    {
        MainWindow window;
        RefuseClose refuse;
        window.installEventFilter(&refuse);
        window.setRunMode(kRunModeCruiseControl, 2.5f);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Waiting for the window runs the event loop, in which the idle timer may already have
        // ticked and been refused, so the count is taken relative to this point.
        const int refusedBefore = refuse.refused;
        {
            // Counts slot calls by receiver and signature; the tick must go through the same quit
            // slot as the menu action.
            SlotCalls calls;
            window.Idle();
            QCOMPARE(calls.Count(&window, "on_actionQuit_triggered()"), 1);
        }
        QCOMPARE(refuse.refused, refusedBefore + 1);
        QVERIFY(window.isVisible());
        // The quit time of 2.5 s becomes the timer's interval in milliseconds. With the timer
        // still active, a refused close is tried again after that time.
        QCOMPARE(window.getIdleTimer()->interval(), 2500);
        QVERIFY(window.getIdleTimer()->isActive());
        // Nothing else of the tick ran.
        QVERIFY(!GetEditorState().firstTickDone);
        QCOMPARE(GetEditorState().lastIdleTime, 0.0f);

        // A quit time of 0 tries again at every event-loop pass.
        window.setRunMode(kRunModeCruiseControl, 0.0f);
        window.Idle();
        QCOMPARE(window.getIdleTimer()->interval(), 0);
        // QTRY_VERIFY keeps the event loop running, so further attempts come from the timer
        // itself; a QTimer with interval 0 fires at each pass.
        QTRY_VERIFY(refuse.refused > 3);
        // With nothing refusing any more, the next retry closes the window without another call
        // from the test.
        window.removeEventFilter(&refuse);
        QTRY_VERIFY(!window.isVisible());
    }

    void theCloudToolsReachTheRendererAndTheSimulationPanel()
    {
        MainWindow window;
        Ui_MainWindowClass& ui = window.form();
        orvel::clouds::ZenthraRenderer* frame = window.getRenderer()->GetZenthraRenderer();
        const struct
        {
            QAction* checked;
            CloudToolType tool;
        } rows[] = {{ui.actionInteractiveCloudTool, CLOUD_TOOL_INTERACTIVE},
                    {ui.actionVortexTool, CLOUD_TOOL_VORTEX},
                    {nullptr, CLOUD_TOOL_NONE},
                    {ui.actionVortexTool, CLOUD_TOOL_VORTEX}};
        // The rows build on each other: the second checks the vortex tool while the interactive
        // one is still on, and the renderer must follow the newer choice. The null row unchecks
        // both, and the last one turns a tool on again from none.
        for (const auto& row : rows)
        {
            if (row.checked)
                row.checked->setChecked(true);
            else
                for (QAction* action : {ui.actionInteractiveCloudTool, ui.actionVortexTool})
                    action->setChecked(false);
            QCOMPARE(frame->GetCloudTool(), row.tool);
            QCOMPARE(ui.simulationWidget->isEnabled(), row.tool != CLOUD_TOOL_NONE);
        }
    }

    void playingLeavesTheCameraMotionToTheContinuousRedraw()
    {
        MainWindow window;
        Ui_MainWindowClass& ui = window.form();
        SlotCalls calls;
        // Clears the counts before emitting, so each result belongs to a single updateViews(). The
        // count is read straight after the emit, which catches directly connected slots.
        const auto emitAndCount = [&](const QObject* receiver, const char* slot) {
            calls.Clear();
            emit aerochron::mouseHandler.updateViews();
            return calls.Count(receiver, slot);
        };

        ui.actionPlay->setChecked(true);
        QCOMPARE(window.getIdleTimer()->interval(), 1);
        QVERIFY(ui.renderViewWidget->continuousUpdate());
        QCOMPARE(aerochron::mouseHandler.GetCameraDamping(), 100.0f);
        QCOMPARE(emitAndCount(&window, "update3dViews()"), 0);
        QCOMPARE(emitAndCount(ui.glWidget, "update()"), 0);
        QCOMPARE(emitAndCount(ui.renderViewWidget, "update()"), 0);

        ui.actionPlay->setChecked(false);
        QCOMPARE(window.getIdleTimer()->interval(), 10);
        QVERIFY(!ui.renderViewWidget->continuousUpdate());
        QCOMPARE(aerochron::mouseHandler.GetCameraDamping(), 1.0e12f);
        QCOMPARE(emitAndCount(&window, "update3dViews()"), 0);
        // Exactly one call: a connection made again on pausing without having been removed on
        // playing would count 2.
        QCOMPARE(emitAndCount(ui.glWidget, "update()"), 1);
        QCOMPARE(emitAndCount(ui.renderViewWidget, "update()"), 1);
    }

    // errno left set by whoever ran before a tick or the show event (the event loop, the GL driver) is not
    // their fault: the first show and a run of ticks, paused and playing, write no errno warning.
    void ticksAndTheShowEventDoNotReportAnErrnoSetBeforeThem()
    {
        MainWindow window;
        aerochron::test::LogCapture log;
        errno = ENOENT;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // From here on ticks come from the direct calls below. Toggling Play sets the timer's
        // interval, so the loop stops the timer again after it.
        window.getIdleTimer()->stop();
        for (bool playing : {false, true})
        {
            window.form().actionPlay->setChecked(playing);
            window.getIdleTimer()->stop();
            for (int i = 0; i < 10; ++i)
            {
                // Alternates between two codes, so errno also differs from the value before the
                // previous tick, which a check that just looks for a change would report.
                errno = i % 2 ? EAGAIN : ENOENT;
                window.Idle();
                QCoreApplication::processEvents();
            }
        }
        window.form().actionPlay->setChecked(false);
        QVERIFY2(aerochron::test::LogCapture::Text().find("errno==") == std::string::npos,
                 aerochron::test::LogCapture::Text().c_str());
    }

    void theRecoveryCopyIsWrittenOnlyWhilePaused()
    {
        MainWindow window;
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        const QString recovery = folder + "/recovery.sq";
        // A precondition: a copy already present would make the later checks meaningless.
        QVERIFY(!QFile::exists(recovery));
        window.form().actionPlay->setChecked(true);
        window.AutoSave();
        QVERIFY(!QFile::exists(recovery));
        window.form().actionPlay->setChecked(false);
        window.AutoSave();
        QVERIFY(QFile::exists(recovery));
    }

    void theProfilingViewsFollowTheTimerWhileShown()
    {
        MainWindow window;
        Ui_MainWindowClass& ui = window.form();
        // An interval unlike the 1000 ms set for visible views, so the hidden update can be seen
        // to leave the timer alone.
        window.getProfilingTimer()->start(5000);
        window.updateProfiling();
        QVERIFY(window.getProfilingStatus().isEmpty());
        QCOMPARE(window.getProfilingTimer()->interval(), 5000);

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        ui.performanceDockWidget->show();
        ui.directX11->setChecked(false);
        ui.maxCpuProfileLevel->setValue(3);
        // Set after the wait for the window, since ticks run by the event loop would overwrite it.
        // A rate of 20 gives the 1000 / 20 = 50 ms of the status text.
        GetEditorState().smoothedFrameRate = 20.0f;
        // The shown speed takes a tenth of the new value per update: 0.1 * 100 = 10, times 2.2369
        // for mph, is 22.369. The second update gives 0.9 * 10 + 10 = 19, shown as 42.5011.
        aerochron::mouseHandler.setSpeed(100.0f);
        window.updateProfiling();
        QCOMPARE(window.getProfilingTimer()->interval(), 1000);
        QCOMPARE(aerochron::profiler.GetMaxLevel(), 3);
        const QString expected = "<html><head/><body><p style=\"line-height:100%%\">Camera Speed 22.369 mph<br>"
                                 "FRAMERATE 20<br/>Total Frame 50ms<br/>GPU<br/>CPU" +
                                 QString::fromStdString(aerochron::profiler.GetDebugText(1)) + "</p></body>";
        QCOMPARE(window.getProfilingStatus(), expected);
        // The camera speed is smoothed over the visible updates.
        window.updateProfiling();
        QVERIFY(window.getProfilingStatus().contains("Camera Speed 42.5011 mph"));
    }
};

// The .moc include has to follow the class, because a Q_OBJECT class defined in a .cpp file needs
// its generated code in the same translation unit.
AEROCHRON_TEST_MAIN(TickTest)
#include "test_tick.moc"
