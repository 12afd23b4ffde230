// The main window's view toggles and the controls brought in line: full screen and the window actions,
// the flip of the two views, raise and flatten, context help, the editors that follow the time line's
// selection, refreshControls setting the window actions from their docks, and the options that reach the
// sequence (cloud slices, the earth shadow) whatever renderer exists.
#include "editortestmain.h"

#include "applications/aerochron/editorstate.h"
#include "applications/aerochron/editorstatics.h"
#include "applications/aerochron/mainwindow.h"
#include "clouds/keyframes/cloudkeyframer.h"
#include "clouds/keyframes/environment.h"
#include "platform/sky/skykeyframer.h"

#include <QBoxLayout>
#include <QSignalBlocker>
#include <QWhatsThis>

using orvel::clouds::SelectionIdentifier;

namespace
{
// The five docks that the window actions show and hide.
struct DockAction
{
    // Printed when a check in a loop fails, to tell which dock it was.
    const char* name;
    // Pointers to members say which field of the form is meant, not which object, so one constant
    // table serves the window of each test.
    QDockWidget* Ui_MainWindowClass::*dock;
    QAction* Ui_MainWindowClass::*action;
};
// The order matters: the checked flags of the full screen rows follow it, and the performance dock
// stands last so that loops up to 4 leave it out.
const DockAction kDocks[] = {
    {"properties", &Ui_MainWindowClass::propertiesDockWidget, &Ui_MainWindowClass::actionPropertiesWindow},
    {"timeline", &Ui_MainWindowClass::timelineDockWidget, &Ui_MainWindowClass::actionTimelineWindow},
    {"scene", &Ui_MainWindowClass::sceneDockWidget, &Ui_MainWindowClass::actionSceneWindow},
    {"map", &Ui_MainWindowClass::keyframeMapDockWidget, &Ui_MainWindowClass::actionMapWindow},
    {"performance", &Ui_MainWindowClass::performanceDockWidget, &Ui_MainWindowClass::actionPerformanceWindow},
};

// Sets an action's check mark without running its slot.
void SetQuietly(QAction* action, bool checked)
{
    // setChecked emits toggled when the mark changes, which would run the connected slot. The
    // blocker holds signals back until the function returns and then restores the earlier state.
    const QSignalBlocker blocker(action);
    action->setChecked(checked);
}
} // namespace

class RenderOptionsTest : public QObject
{
    Q_OBJECT

  private slots:
    // QtTest runs init before each test function and again before each data row, so every window
    // is built after a reset.
    void init() { ResetEditorState(); }

    void fullScreenHidesTheDocksAndBringsBackThoseWhoseActionsAreChecked_data()
    {
        // Which of the five window actions are checked (in the order of kDocks).
        QTest::addColumn<QVector<bool>>("checked");
        // The two mixed rows are opposites, so each dock is tried with its mark set and cleared
        // while others differ from it.
        QTest::newRow("all") << QVector<bool>{true, true, true, true, true};
        QTest::newRow("none") << QVector<bool>{false, false, false, false, false};
        QTest::newRow("mixed") << QVector<bool>{true, false, true, false, true};
        QTest::newRow("other mix") << QVector<bool>{false, true, false, true, false};
    }
    // Entering full screen must hide the first four docks whatever their marks say. Leaving it
    // must go by the marks and not by what was visible before.
    void fullScreenHidesTheDocksAndBringsBackThoseWhoseActionsAreChecked()
    {
        QFETCH(QVector<bool>, checked);
        MainWindow window;
        Ui_MainWindowClass& ui = window.form();
        // The docks start in the opposite state of their actions, so that only the slot can line them up.
        for (int i = 0; i < 5; ++i)
        {
            SetQuietly(ui.*kDocks[i].action, checked[i]);
            (ui.*kDocks[i].dock)->setVisible(!checked[i]);
        }
        // The performance dock also starts opposite to its mark: with checked[4] true it is hidden
        // when full screen begins.
        const bool performanceWasShown = !checked[4];

        ui.actionFullScreen->setChecked(true);
        // isHidden reads the dock's own flag. isVisible would also depend on the main window being
        // on screen, and the test does not show it.
        for (int i = 0; i < 4; ++i)
            QVERIFY2((ui.*kDocks[i].dock)->isHidden(), kDocks[i].name);
        // The performance dock is left as it was; when shown, it floats.
        QCOMPARE(!ui.performanceDockWidget->isHidden(), performanceWasShown);
        // Only a dock that is shown is made to float; a hidden one stays docked, so both checks
        // expect the same value.
        QCOMPARE(ui.performanceDockWidget->isFloating(), performanceWasShown);

        ui.actionFullScreen->setChecked(false);
        // All five docks are checked now. In the row "none" the first four were visible before
        // full screen and must stay hidden, and in "all" the performance dock was hidden and must
        // appear.
        for (int i = 0; i < 5; ++i)
            QVERIFY2(!(ui.*kDocks[i].dock)->isHidden() == checked[i], kDocks[i].name);
    }

    void aWindowActionShowsAndHidesItsDockAlsoInFullScreen()
    {
        MainWindow window;
        Ui_MainWindowClass& ui = window.form();
        // The same window is used for both passes, so the second starts with the marks the first
        // left. Full screen then hides the docks while a mark may still be set.
        for (bool fullScreen : {false, true})
        {
            ui.actionFullScreen->setChecked(fullScreen);
            // The performance dock is left out because its action flips the dock and does not
            // follow the mark, as the next test shows.
            for (int i = 0; i < 4; ++i)
            {
                QAction* action = ui.*kDocks[i].action;
                QDockWidget* dock = ui.*kDocks[i].dock;
                // Three toggles run the slot in both directions and leave the mark opposite to
                // where it began: a set mark goes off, on, off.
                for (int flip = 0; flip < 3; ++flip)
                {
                    action->toggle();
                    // Must hold from the first toggle on. In full screen a hidden dock with a set
                    // mark has to stay hidden when the mark is cleared, which a plain flip of the
                    // dock would break.
                    QVERIFY2(dock->isHidden() == !action->isChecked(), kDocks[i].name);
                }
            }
        }
    }

    void thePerformanceActionFlipsItsDockWhateverItsCheckMark()
    {
        MainWindow window;
        Ui_MainWindowClass& ui = window.form();
        QAction* action = ui.actionPerformanceWindow;
        QDockWidget* dock = ui.performanceDockWidget;
        // The later steps count flips from this state, so the test stops if dock and mark do not
        // both start off.
        QVERIFY(dock->isHidden() && !action->isChecked());
        action->setChecked(true);
        QVERIFY(!dock->isHidden());
        // Mark and dock disagree: checking the action hides the shown dock.
        SetQuietly(action, false);
        // The mark had to be cleared quietly first, since setChecked(true) on a checked action
        // emits nothing and the slot would not run.
        action->setChecked(true);
        QVERIFY(dock->isHidden());
        // refreshControls lines the mark up with the dock again, and the dock stays as it was.
        window.refreshControls(false);
        QCOMPARE(action->isChecked(), !dock->isHidden());
        // The refresh changes the mark from set to clear. If that change ran the slot, the dock
        // would flip back into view, so the refresh has to keep the slot from running.
        QVERIFY(dock->isHidden());
    }

    void flipViewsSwapsTopToBottomAndLeftToRight_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        // Top to bottom is the one direction that becomes left to right. The other three,
        // including the two reversed ones, all become top to bottom.
        QTest::newRow("top to bottom") << int(QBoxLayout::TopToBottom) << int(QBoxLayout::LeftToRight);
        QTest::newRow("left to right") << int(QBoxLayout::LeftToRight) << int(QBoxLayout::TopToBottom);
        QTest::newRow("right to left") << int(QBoxLayout::RightToLeft) << int(QBoxLayout::TopToBottom);
        QTest::newRow("bottom to top") << int(QBoxLayout::BottomToTop) << int(QBoxLayout::TopToBottom);
    }
    void flipViewsSwapsTopToBottomAndLeftToRight()
    {
        QFETCH(int, before);
        QFETCH(int, after);
        MainWindow window;
        auto* layout = qobject_cast<QBoxLayout*>(window.form().views->layout());
        // The cast gives null when the layout is of another kind, and the test stops here before
        // using it.
        QVERIFY(layout);
        layout->setDirection(QBoxLayout::Direction(before));
        window.form().flipViewsButton->click();
        QCOMPARE(int(layout->direction()), after);
    }

    // At most one of the two is checked. Checking one clears the other, and clearing one does not
    // bring the other back, so both may be off.
    void raiseAndFlattenExcludeEachOther()
    {
        MainWindow window;
        QAction* raise = window.form().actionRaiseTerrain;
        QAction* flatten = window.form().actionFlattenTerrain;
        // The steps run in order on one window, and each starts from the result of the one before.
        // The second step finds raise checked and must clear it; the fourth clears raise and must
        // leave flatten off.
        const struct
        {
            QAction* action;
            bool on;
            bool raised, flattened;
        } steps[] = {{raise, true, true, false},    {flatten, true, false, true}, {raise, true, true, false},
                     {raise, false, false, false},  {flatten, true, false, true}, {flatten, false, false, false}};
        for (const auto& step : steps)
        {
            step.action->setChecked(step.on);
            QCOMPARE(raise->isChecked(), step.raised);
            QCOMPARE(flatten->isChecked(), step.flattened);
        }
    }

    void contextHelpEntersAndLeavesWhatsThisMode()
    {
        MainWindow window;
        window.form().actionContextHelp->setChecked(true);
        QVERIFY(QWhatsThis::inWhatsThisMode());
        // What's This mode belongs to the whole application and not to the window, so it has to be
        // left before other tests send mouse clicks.
        window.form().actionContextHelp->setChecked(false);
        QVERIFY(!QWhatsThis::inWhatsThisMode());
    }

    void theEditorsFollowTheTimelineSelection()
    {
        MainWindow window;
        Ui_MainWindowClass& ui = window.form();
        orvel::clouds::Environment* environment = aerochron::environment;
        // The times are spread out so that each click below can hit one thing: keyframes at 0.2
        // and 0.4, a storm from 0.6 to 0.8 clicked at its middle, and nothing at 0.95.
        environment->skyKeyframer->InsertKeyframe(0.2f);
        environment->cloudKeyframer->InsertKeyframe(0.4f);
        environment->cloudKeyframer->AddStorm(0.6f, 0.8f, vec2(5.0f, 5.0f), 8.0f);

        SkyTimelineWidget* timeline = ui.skyTimelineWidget;
        timeline->setEnabled(true); // as the first tick leaves it
        // Size and range are set before the table of rows is built, because its click points are
        // worked out in pixels at that moment and would be off after a later change.
        timeline->resize(800, 200);
        timeline->SetVisibleRange(0.0, 1.0);
        // Turns a row and a time into a click point: x comes from the time and y is the middle of
        // the row.
        auto at = [timeline](int row, double t) {
            return QPoint(timeline->XAtTime(t), timeline->RowRect(row).center().y());
        };
        QWidget* const editors[] = {ui.cloudLayerEditWidget, ui.cloudKeyframesGroupBox, ui.skyEditWidget,
                                    ui.skyKeyframesGroupBox,  ui.lightningWidget,       ui.terrainWidget,
                                    ui.waterWidget};
        // A click on a title selects the layer and a click in the row at a keyframe's time selects
        // the keyframe. The row for nothing stands last because the check after the loop relies on
        // its click.
        const struct
        {
            const char* what;
            QPoint click;
            QWidget* shown; // null: none of the editors
        } rows[] = {
            {"a storm", at(timeline->StormRow(), 0.7), ui.lightningWidget},
            {"the sky layer", timeline->TitleRect(timeline->SkyRow()).center(), ui.skyEditWidget},
            {"the cloud layer", timeline->TitleRect(timeline->CloudRow(0)).center(), ui.cloudLayerEditWidget},
            {"a sky keyframe", at(timeline->SkyRow(), 0.2), ui.skyKeyframesGroupBox},
            {"a cloud keyframe", at(timeline->CloudRow(0), 0.4), ui.cloudKeyframesGroupBox},
            {"nothing", at(timeline->CloudRow(0), 0.95), nullptr},
        };
        for (const auto& row : rows)
        {
            // Every editor shown and the view panel hidden: the selection decides all of them.
            for (QWidget* editor : editors)
                editor->show();
            // The panel starts opposite to the editors, so seeing it afterwards can come only from
            // the click.
            ui.viewProperties->hide();
            QTest::mouseClick(timeline, Qt::LeftButton, {}, row.click);
            for (QWidget* editor : editors)
                QVERIFY2(editor->isHidden() == (editor != row.shown),
                         qPrintable(QString("%1: %2").arg(row.what, editor->objectName())));
            // The view panel stands in when no editor applies: the storm row has an editor, so the
            // panel stays hidden, and the last row has none, so it appears.
            QVERIFY2(ui.viewProperties->isHidden() == (row.shown != nullptr), row.what);
        }
        // The selection is read through the class and not through one time line, so it is not tied
        // to this window.
        QVERIFY(SkyTimelineWidget::GetSelection().empty());
    }

    void refreshControlsChecksTheWindowActionsByTheirDocksAndTheUndoByTheSnapshots()
    {
        MainWindow window;
        Ui_MainWindowClass& ui = window.form();
        // Two docks are shown and two hidden, so both directions are tested. The map dock, index
        // 3, is not among them.
        const struct
        {
            DockAction dock;
            bool shown;
        } rows[] = {{kDocks[0], false}, {kDocks[1], true}, {kDocks[2], false}, {kDocks[4], true}};
        for (const auto& row : rows)
        {
            (ui.*row.dock.dock)->setVisible(row.shown);
            // Each mark is set to disagree with its dock, so a refresh that did nothing would fail
            // the checks below.
            SetQuietly(ui.*row.dock.action, !row.shown);
        }
        // Undo is enabled by hand while there are no snapshots, so the refresh has to turn it off.
        ui.actionUndo->setEnabled(true);
        window.refreshControls(false);
        for (const auto& row : rows)
        {
            QVERIFY2((ui.*row.dock.action)->isChecked() == row.shown, row.dock.name);
            // The docks decide and the marks follow: correcting a mark must not show or hide its
            // dock.
            QVERIFY2((ui.*row.dock.dock)->isHidden() == !row.shown, row.dock.name);
        }
        QVERIFY(!ui.actionUndo->isEnabled());
        // Signals held back during the refresh must be let through again afterwards, or the window
        // would stay silent.
        QVERIFY(!window.signalsBlocked());
        // With a snapshot, Undo is enabled; without one again, disabled.
        window.storeForUndo();
        QCOMPARE(window.getUndoSnapshots().size(), size_t(1));
        // Disabled by hand again, so that enabling it can come only from the refresh finding the
        // snapshot.
        ui.actionUndo->setEnabled(false);
        window.refreshControls(false);
        QVERIFY(ui.actionUndo->isEnabled());
        window.clearUndo();
        window.refreshControls(false);
        QVERIFY(!ui.actionUndo->isEnabled());
        // Without enabling, the time line stays as it was.
        QVERIFY(!ui.skyTimelineWidget->isEnabled());
        // The argument decides whether the time line is enabled. The calls with false above left
        // it disabled.
        window.refreshControls(true);
        QVERIFY(ui.skyTimelineWidget->isEnabled());
    }

    void refreshControlsHandsTheExperimentalFeaturesAndTheTimeMultiplierOn()
    {
        MainWindow window;
        Ui_MainWindowClass& ui = window.form();
        {
            // With its signals blocked the control changes without telling the window, so 7.5 can
            // reach the window only through refreshControls.
            const QSignalBlocker blocker(ui.timeMultiplier);
            ui.timeMultiplier->setValue(7.5f);
        }
        window.refreshControls(false);
        QCOMPARE(window.getTimeStepMultiplier(), 7.5f);
        QVERIFY(!ui.skyTimelineWidget->GetExperimentalFeaturesEnabled());
        // This time the signals are free, and the new value arrives without a refresh.
        ui.timeMultiplier->setValue(2.0f);
        QCOMPARE(window.getTimeStepMultiplier(), 2.0f);
    }

    void cloudSlicesReachTheKeyframerWithoutACloudRenderer_data()
    {
        QTest::addColumn<int>("set");
        QTest::addColumn<int>("slices");
        // A value in range passes through unchanged, and one outside ends at the nearer limit: 300
        // becomes 255 and 10 becomes 80.
        QTest::newRow("201") << 201 << 201;
        QTest::newRow("above the range") << 300 << 255;
        QTest::newRow("below the range") << 10 << 80;
    }
    void cloudSlicesReachTheKeyframerWithoutACloudRenderer()
    {
        QFETCH(int, set);
        QFETCH(int, slices);
        MainWindow window;
        // The value is set on the control and read from the keyframer, so the whole way between
        // them is covered.
        window.form().cloudSlices->setValue(set);
        QCOMPARE(aerochron::environment->cloudKeyframer->GetDefaultNumSlices(), slices);
    }

    void theEarthShadowStaysOnWhicheverWayTheActionGoes()
    {
        MainWindow window;
        orvel::sky::SkyKeyframer* keyframer = aerochron::environment->skyKeyframer;
        QAction* action = window.form().actionShowEarthShadow;
        // The list is filled before the loop starts. An action that begins unchecked gets true and
        // then false, so each setChecked is a real change and runs the slot; the other order would
        // begin with a call that changes nothing.
        for (bool checked : {!action->isChecked(), action->isChecked()})
        {
            // Switched off before each change, so finding it on afterwards shows that the slot set
            // it.
            keyframer->SetShowEarthShadow(false);
            action->setChecked(checked);
            QVERIFY(keyframer->GetShowEarthShadow());
        }
    }

    void everyOptionSlotRunsBeforeTheRendererHasADevice()
    {
        MainWindow window;
        Ui_MainWindowClass& ui = window.form();
        // Every option toggle flipped twice and every slider edit moved: each slot runs.
        for (QAction* action :
             {ui.actionShowOnscreenDiagnostics, ui.actionShowCloudCrossSections, ui.actionShow2DCloudTextures,
              ui.actionShowRainTextures, ui.actionShowFades, ui.actionShowTerrain, ui.actionMakeCubemaps,
              ui.actionUseHdrPostprocessor, ui.actionUseSkyBuffer, ui.actionShowDepthBuffers,
              ui.actionShowHDRTextures, ui.actionShowPlanets, ui.actionShowSky, ui.actionShowAtmospherics,
              ui.actionShowGodrays, ui.actionShowFlares, ui.actionShowSiderealDisplay, ui.actionShowQueries,
              ui.actionShowGroundGrid, ui.actionShowCubemaps, ui.actionShowEarthShadow, ui.actionShowLightVolume,
              ui.actionShowMap, ui.actionShowTerrainGrid, ui.actionShowWaterTextures, ui.actionShowWaterOSD,
              ui.actionShowWater, ui.actionShowWaterWireframes, ui.actionMixCloudsAndTerrain})
        {
            // Two toggles run the slot with the mark on and with it off, and leave the option as
            // it was for the next one.
            action->toggle();
            action->toggle();
        }
        ui.glow->toggle();
        ui.glow->toggle();
        for (QIntSliderEdit* edit : {ui.antialiasing, ui.maxResolution, ui.amortization, ui.sphericalHarmonicsBands,
                                     ui.cloudSlices, ui.forceResolution})
            edit->setValue(edit->maximum());
        ui.skyBrightness->setValue(2.0f);
        // Called after the controls have moved, so the options are applied again from values other
        // than the initial ones, still without a device.
        window.reapplyRenderOptions();
        window.refreshControls(false);
        // cloudSlices was moved to its maximum above. The 255 must still be in the keyframer after
        // both calls, so neither may put back a default.
        QCOMPARE(aerochron::environment->cloudKeyframer->GetDefaultNumSlices(), 255);
    }
};

AEROCHRON_TEST_MAIN(RenderOptionsTest)
#include "test_renderoptions.moc"
