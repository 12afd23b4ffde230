// The main window's form as the window builds it: the actions in order with their texts, check states and
// shortcuts; the menus, the menu bar and the tool bar; the docks and their tab stacks; the slider edits;
// the window's size; re-translation keeping every state; the connection by name (one warning for the slot
// without an object, one call per signal) and the window-wide shortcuts.
#include "editortestmain.h"
#include "scriptedprompts.h"
#include "slotcalls.h"

#include "applications/aerochron/mainwindow.h"

#include <QAbstractButton>
#include <QDockWidget>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QToolBar>
#include <memory>
#include <set>

namespace
{
// One expected action of the form. theActionsStandInOrderWithTheirTextsStatesAndShortcuts compares
// row i with the i-th named action of the window, so a row's place in the table is checked as well
// as its contents.
struct ActionRow
{
    const char* name;
    const char* text;
    // Portable key text as QKeySequence::toString() gives it by default, so modifiers are spelled
    // "Ctrl+Shift+S" and stand in that order; empty when the action has no shortcut.
    const char* shortcut;
    // Each letter is looked up on its own and case counts, so an action that starts checked needs
    // both letters: "cC" is checkable and on, "c" is checkable and off. An empty string demands an
    // enabled, uncheckable action whose shortcut is not application-wide.
    const char* flags; // c checkable, C checked, d disabled, a application-wide shortcut
};

// The rows follow the order in which the window's child actions are created, since findChildren
// returns direct children in that order. An action added to the form needs its row at the matching
// place; one put elsewhere shifts the comparison of all rows between the two places.
const ActionRow kActions[] = {
    {"actionEdit_Horizon_Colour", "Edit Horizon Colour...", "Alt+H", ""},
    {"actionSave", "Save", "Ctrl+S", ""},
    {"actionLoadBinary", "Load binary sequence...", "Ctrl+O", ""},
    {"actionNew", "New", "Ctrl+N", "a"},
    {"actionSaveAsBinary", "Export as binary...", "Ctrl+Shift+S", ""},
    {"actionQuit", "Quit", "Ctrl+Q", ""},
    {"actionShowCloudCrossSections", "Show Cloud Cross-sections", "", "c"},
    {"actionShowTerrain", "Show terrain", "", "cC"},
    {"actionHelp", "Help...", "", ""},
    {"actionShowFades", "Show Fade Tables", "Alt+S", "c"},
    {"actionShowMap", "Show terrain map", "", "c"},
    {"actionShowLightVolume", "Show light volume", "", "c"},
    {"actionUndo", "Undo", "Ctrl+Z", "a"},
    {"actionTest", "test", "", ""},
    {"actionShowSiderealDisplay", "Show sidereal display", "", "c"},
    {"actionSelectAll", "Select All", "Ctrl+A", "a"},
    {"actionShowOnscreenDiagnostics", "Show onscreen diagnostics", "", "c"},
    {"actionFullScreen", "Full Screen", "F11", "c"},
    {"actionSaveTextures", "Save textures...", "", ""},
    {"actionShowPlanets", "Show planets", "", "cC"},
    {"actionShowSky", "Show sky", "", "cC"},
    {"actionShowFlares", "Show flares", "", "cC"},
    {"actionShowAtmospherics", "Show atmospherics", "", "cC"},
    {"actionReloadShaders", "Reload Shaders", "Alt+R", ""},
    {"actionPropertiesWindow", "Properties Window", "", "cC"},
    {"actionCloudsWindow", "Clouds", "", "cC"},
    {"actionTimelineWindow", "Timeline", "", "cC"},
    {"actionShowTerrainGrid", "Show terrain grid", "", "c"},
    {"actionRaiseTerrain", "RaiseTerrain", "", "c"},
    {"actionFlattenTerrain", "FlattenTerrain", "", "c"},
    {"actionTerrainWindow", "Terrain", "", "cC"},
    {"actionUseHdrPostprocessor", "Use HDR Postprocessor", "", "cC"},
    {"actionUseSkyBuffer", "Low-res sky buffer", "", "cC"},
    {"actionShowWater", "Show Water", "", "c"},
    {"actionShowEarthShadow", "Show Earth Shadow", "", "cC"},
    {"actionMixCloudsAndTerrain", "Mix Clouds and Terrain", "", "c"},
    {"actionSaveAsText", "Save as...", "", ""},
    {"actionLoadAsText", "Load...", "", ""},
    {"copySequence", "Copy sequence", "", ""},
    {"actionSaveCubemap", "Export cubemap...", "", ""},
    {"actionShow2DCloudTextures", "Show 2D Cloud Textures", "", "c"},
    {"actionLightningWindow", "Lightning", "", "cC"},
    {"actionViewWindow", "View", "", "cC"},
    {"actionShowGodrays", "Show god-rays", "", "cC"},
    {"actionShowCubemaps", "Show Cubemaps", "", "c"},
    {"actionMapWindow", "Map", "", "cC"},
    {"actionPlay", "Play", "", "c"},
    {"actionContextHelp", "Context Help", "", "c"},
    {"actionShowWaterWireframes", "Show water wireframe", "", "c"},
    {"actionShowDepthBuffers", "Show Compositing", "", "c"},
    {"actionSaveScreenshot", "Save Screenshot...", "Ctrl+B", "a"},
    {"actionEnglish", "English", "", ""},
    {"actionFrench", "French", "", ""},
    {"actionGerman", "German", "", "d"},
    {"actionJapanese", "Japanese", "", ""},
    {"actionShowRainTextures", "Show Rain Textures", "", "c"},
    {"actionShowWaterTextures", "Show Water Textures", "", "c"},
    {"cpuSky", "CPU Sky", "", "c"},
    {"actionMakeCubemaps", "Make Cubemaps", "", "cC"},
    {"actionLoad3DObject", "Load 3D Object...", "", ""},
    {"actionSceneWindow", "Scene", "", "c"},
    {"actionShowHDRTextures", "Show HDR Textures", "", "c"},
    {"actionCopyScreenshot", "Copy Screenshot", "Alt+Shift+S", "a"},
    {"actionShowWaterOSD", "Show Water OSD", "", "c"},
    {"actionShowGroundGrid", "Show Ground Grid", "", "c"},
    {"actionPerformanceWindow", "Performance", "", "c"},
    {"actionPrecompileShaders", "Precompile Shaders...", "", ""},
    {"actionLoadStars", "Load Stars...", "", ""},
    {"actionSaveStars", "Save Stars...", "", ""},
    {"actionReloadTextures", "Reload Textures", "Alt+T", ""},
    {"actionShowQueries", "Show Queries", "", "c"},
    {"actionStep", "Step", "Space", ""},
    {"actionInteractiveCloudTool", "Interactive Cloud Tool", "", "c"},
    {"actionExportCloudLayerToFbx", "Export Cloud Layer to Fbx...", "", ""},
    {"actionVortexTool", "Vortex", "", "c"},
    {"actionAddVolume", "AddVolume", "Ctrl+Shift+V", ""},
    {"actionRemoveVolume", "Remove Volume", "Ctrl+Shift+X", ""},
};

// A menu's or tool bar's entries: action names, "-" for a separator, a submenu by its menu's name.
QStringList Entries(const QList<QAction*>& actions)
{
    QStringList names;
    for (QAction* action : actions)
    {
        // Separators are sorted out first because they have no name to report. The entry that
        // opens a submenu is the menu's own action, so the name to look for is on the menu and not
        // on the action.
        if (action->isSeparator())
            names << "-";
        else if (action->menu())
            names << action->menu()->objectName();
        else
            names << action->objectName();
    }
    return names;
}

QStringList Names(const QList<QDockWidget*>& docks)
{
    QStringList names;
    for (QDockWidget* dock : docks)
        names << dock->objectName();
    // Sorted so that callers compare which docks share a stack and not the order in which Qt
    // returns them; expected lists must therefore be written in alphabetical order.
    names.sort();
    return names;
}

// Messages of Qt's warning handler while an object lives.
class QtWarnings
{
  public:
    // The list is shared by all instances and emptied here, so it holds the messages since the
    // latest construction. Anyone who needs an earlier list has to copy it before another instance
    // is made.
    QtWarnings()
    {
        messages().clear();
        previous = qInstallMessageHandler(&Handle);
    }
    // Puts back the handler found at construction. The collected messages outlive the object
    // because they are kept in a function's static list.
    ~QtWarnings() { qInstallMessageHandler(previous); }
    // Static because Qt's handler is a plain function pointer without an object to refer to:
    // Handle can reach the list only through a static member.
    static QStringList& messages()
    {
        static QStringList list;
        return list;
    }

  private:
    // Keeps warnings and critical messages and drops the other kinds. Nothing is passed on to the
    // previous handler, so while an instance lives these messages appear in the list and not in
    // the test's output.
    static void Handle(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        if (type == QtWarningMsg || type == QtCriticalMsg)
            messages() << text;
    }
    QtMessageHandler previous = nullptr;
};
} // namespace

// All tests share one window, built in initTestCase, and Qt Test runs the slots in the order of
// their declaration. The tests of freshly built values therefore stand before those that show the
// window or change its controls; a new test has to be placed with that in mind, and one that
// changes a state which later tests read must put it back.
class MainWindowFormTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<MainWindow> window;
    // Filled once in initTestCase and judged much later, in theSlotsAreConnectedByNameOnce.
    QStringList constructionWarnings;
    // Valid only between initTestCase and cleanupTestCase, as the window pointer is null outside
    // them.
    Ui_MainWindowClass& ui() { return window->form(); }

  private slots:
    void initTestCase()
    {
        // The handler must be in place before the window is made, because Qt reports slots that
        // match no object by name during construction.
        QtWarnings warnings;
        window = std::make_unique<MainWindow>();
        // A copy, since the next QtWarnings would clear the shared list.
        constructionWarnings = QtWarnings::messages();
    }
    // Widgets must be destroyed while the application object still exists, so the window goes with
    // the test run and does not wait for the end of the test object.
    void cleanupTestCase() { window.reset(); }

    void theActionsStandInOrderWithTheirTextsStatesAndShortcuts()
    {
        QList<QAction*> actions;
        // Direct children only: the actions that docks, menus and tool bars create for themselves,
        // such as a dock's toggle action or a menu's separators, belong to those widgets and have
        // no row in the table.
        for (QAction* action : window->findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly))
        {
            if (!action->objectName().isEmpty())
                actions << action;
        }
        // A failed QCOMPARE leaves the test function, so this check also keeps the loop below from
        // indexing past the end of kActions.
        QCOMPARE(actions.size(), int(std::size(kActions)));
        std::set<QString> shortcuts;
        for (int i = 0; i < actions.size(); ++i)
        {
            const ActionRow& row = kActions[i];
            QAction* action = actions[i];
            // Names the row in the message of the checks below, which would otherwise report only
            // a failed condition without telling which of the actions it was.
            const QByteArray where = row.name;
            QCOMPARE(action->objectName(), QString(row.name));
            QCOMPARE(action->text(), QString(row.text));
            QCOMPARE(action->shortcut().toString(), QString(row.shortcut));
            const QString flags = row.flags;
            QVERIFY2(action->isCheckable() == flags.contains('c'), where);
            QVERIFY2(action->isChecked() == flags.contains('C'), where);
            QVERIFY2(action->isEnabled() == !flags.contains('d'), where);
            // Compares in both directions: an "a" row must be application-wide, and a row without
            // it must have some other context, even when it has no shortcut at all.
            QVERIFY2((action->shortcutContext() == Qt::ApplicationShortcut) == flags.contains('a'), where);
            // insert() reports false in second when the key text is already in the set. Two live
            // actions with the same keys would be ambiguous to Qt, which then triggers neither of
            // them. Empty shortcuts are left out, as many rows share them.
            if (!action->shortcut().isEmpty())
                QVERIFY2(shortcuts.insert(action->shortcut().toString()).second, where);
            QCOMPARE(action->parent(), window.get());
        }
        // An action without a tool tip of its own derives one from its text, so a tip that differs
        // from the text, such as "Play / Pause" for "Play", shows that it was set explicitly.
        QCOMPARE(ui().actionPlay->toolTip(), QString("Play / Pause"));
        QCOMPARE(ui().actionUndo->iconText(), QString("Undo"));
        QCOMPARE(ui().actionUseSkyBuffer->toolTip(),
                 QString("Render the sky and clouds to a low-resolution buffer, to increase performance"));
        QCOMPARE(ui().copySequence->whatsThis(),
                 QString("Copy the entire sequence as text, equivalent to the .sq file."));
        QCOMPARE(ui().actionLoad3DObject->toolTip(), QString("Load a 3D object (FBX, OBJ)"));
        QCOMPARE(ui().actionRaiseTerrain->toolTip(), QString("Raise the terrain"));
    }

    void thePlayActionShowsPlayAndWhileCheckedPause()
    {
        // The icon carries two pictures chosen by the check state: Off is shown while the action
        // is unchecked and On while it is checked.
        const QIcon icon = ui().actionPlay->icon();
        const QImage play = icon.pixmap(32, QIcon::Normal, QIcon::Off).toImage();
        const QImage pause = icon.pixmap(32, QIcon::Normal, QIcon::On).toImage();
        QVERIFY(!play.isNull() && !pause.isNull());
        // Two images are equal only when their formats match too, so the picture from the
        // resources is converted to the format that the pixmap produced.
        QCOMPARE(play, QImage(":/Tools/images/buttons/Play32.png").convertToFormat(play.format()));
        QCOMPARE(pause, QImage(":/Tools/images/buttons/Pause32.png").convertToFormat(pause.format()));
        // An image whose resource path does not exist loads as null without an error, so each path
        // is tried and serves as its own failure message.
        for (const char* path :
             {":/Tools/images/buttons/CloudTool.png", ":/Tools/images/buttons/VortexTool.png",
              ":/Tools/images/buttons/StepForward32.png", ":/Tools/images/buttons/Rewind32.png",
              ":/Tools/images/buttons/FastForward32.png", ":/Tools/images/buttons/ContextHelp32.png",
              ":/MainWindow/images/buttons/Help32.png", ":/MainWindow/images/Orvel Icon 48.png",
              ":/Images/images/AerochronSplash.png"})
            QVERIFY2(!QImage(path).isNull(), path);
        QVERIFY(!window->windowIcon().isNull());
        // The Help menu shows the help picture (a missing file would draw an empty icon over its title).
        QVERIFY(!ui().menuHelp->icon().pixmap(16).isNull());
        QVERIFY(
            ui().actionRaiseTerrain->icon().pixmap(32).isNull()); // no image of ours for the terrain tools
    }

    void theMenusAndTheToolBarHoldTheirEntriesInOrder()
    {
        // Every entry of the menu bar opens a menu, so Entries reports menu names here. This is
        // the order on screen, which differs from the order of the list below.
        QCOMPARE(Entries(ui().menuBar->actions()), QStringList({"menu_File", "menuEdit", "menuView",
                                                                "menuWindow", "menuHelp", "menuLanguage"}));
        const QString S = "-";
        // Whole lists are compared, so an entry that is added, dropped or moved fails. A separator
        // at the end, as in menuView, counts too: actions() returns it even where the menu would
        // not draw it.
        const std::vector<std::pair<QMenu*, QStringList>> menus = {
            {ui().menu_File,
             {"actionNew", "actionLoadAsText", "menuRecent_sequences", S, "actionSaveAsText", "actionSave", S,
              "actionLoadBinary", "actionSaveAsBinary", S, "actionLoad3DObject", S,
              "actionExportCloudLayerToFbx", "actionSaveCubemap", S, "actionQuit", "actionSaveScreenshot",
              "actionLoadStars", "actionSaveStars"}},
            {ui().menuView,
             {"actionShowTerrain", "actionShowPlanets", "actionShowSky", "actionShowAtmospherics",
              "actionShowEarthShadow", "actionShowGodrays", "actionShowFlares", "actionShowWater",
              "actionUseHdrPostprocessor", "actionUseSkyBuffer", "actionMakeCubemaps",
              "actionMixCloudsAndTerrain", S, "actionFullScreen", S, "menuOnscreen_displays", S}},
            {ui().menuOnscreen_displays,
             {"actionShowGroundGrid", S, "actionShowOnscreenDiagnostics", "actionShowLightVolume",
              "actionShowSiderealDisplay", "actionShowQueries", "actionShowCubemaps", S,
              "actionShowDepthBuffers", "actionShowHDRTextures", "actionShowFades",
              "actionShowCloudCrossSections", "actionShow2DCloudTextures", "actionShowRainTextures",
              "actionShowMap", "actionShowTerrainGrid", S, "actionShowWaterTextures", "actionShowWaterOSD"}},
            {ui().menuHelp, {"actionHelp"}},
            {ui().menuEdit,
             {"actionUndo", "actionSelectAll", "copySequence", "actionReloadShaders", "cpuSky",
              "actionCopyScreenshot", "actionReloadTextures", "actionAddVolume", "actionRemoveVolume"}},
            {ui().menuWindow,
             {"actionPropertiesWindow", "actionTimelineWindow", "actionTerrainWindow", "actionMapWindow",
              "actionSceneWindow", "actionPerformanceWindow"}},
            {ui().menuLanguage, {"actionEnglish", "actionFrench", "actionGerman", "actionJapanese"}},
        };
        for (const auto& [menu, entries] : menus)
            QCOMPARE(Entries(menu->actions()), entries);
        QCOMPARE(ui().menu_File->title(), QString("&File"));
        QCOMPARE(ui().menuRecent_sequences->title(), QString("Recent sequences..."));
        QCOMPARE(ui().menuOnscreen_displays->title(), QString("Onscreen displays"));
        // The width of the menu bar equals the window's built width of 1485, before any show has
        // laid the window out.
        QCOMPARE(ui().menuBar->geometry().width(), 1485);

        QToolBar* bar = ui().toolBar;
        QCOMPARE(Entries(bar->actions()), QStringList({"actionPlay", "actionStep", S, "actionContextHelp", S,
                                                       "actionInteractiveCloudTool", "actionVortexTool", S}));
        QCOMPARE(window->toolBarArea(bar), Qt::TopToolBarArea);
        QCOMPARE(bar->allowedAreas(), Qt::TopToolBarArea);
        QCOMPARE(bar->iconSize(), QSize(32, 32));
        QVERIFY(!bar->isFloatable());
        QCOMPARE(bar->windowTitle(), QString("toolBar"));
    }

    void theSliderEditsHaveTheirRangesDefaultsAndValues()
    {
        // One whole-number edit with the settings the form must give it. The default and the value
        // are separate columns because the form may start an edit away from its default:
        // maxResolution has the default 512 but starts at 2048.
        struct IntRow
        {
            QIntSliderEdit* edit;
            const char* title;
            int minimum, maximum, defaultValue, value;
            bool powerOfTwo;
        };
        // The row for cloudSlices takes its expected default from the edit, so what it settles is
        // the range of 80 to 255 and the starting value 120.
        const std::vector<IntRow> ints = {
            {ui().antialiasing, "Antialiasing", 1, 8, 1, 1, true},
            {ui().maxResolution, "Max Resolution", 16, 2048, 512, 2048, true},
            {ui().sphericalHarmonicsBands, "SH Bands", 1, 12, 4, 4, false},
            {ui().amortization, "Amortization", 1, 64, 1, 1, false},
            {ui().cloudSlices, "Cloud slices", 80, 255, ui().cloudSlices->defaultValue(), 120, false},
            {ui().maxGpuProfileLevel, "Maximum GPU Level", 1, 15, 5, 5, false},
            {ui().maxCpuProfileLevel, "Maximum CPU Level", 1, 15, 5, 5, false},
            {ui().screenshotWidth, "Width", 0, 4096, 1920, 1920, false},
            {ui().screenshotHeight, "Height", 0, 4096, 1080, 1080, false},
        };
        for (const IntRow& row : ints)
        {
            const QByteArray where = row.edit->objectName().toUtf8();
            QCOMPARE(row.edit->title(), QString(row.title));
            QVERIFY2(row.edit->minimum() == row.minimum && row.edit->maximum() == row.maximum, where);
            QVERIFY2(row.edit->defaultValue() == row.defaultValue, where);
            // value() returns a QVariant, so the expected number is wrapped to compare like with
            // like.
            QVERIFY2(row.edit->value() == QVariant(row.value), where);
            QVERIFY2(row.edit->powerOfTwo() == row.powerOfTwo, where);
        }
        QCOMPARE(ui().antialiasing->labelWidth(), 100);
        QCOMPARE(ui().maxResolution->labelWidth(), 104);
        QCOMPARE(ui().antialiasing->toolTip(), QString("MSAA Antialiasing samples"));
        QCOMPARE(ui().maxResolution->whatsThis(),
                 QString("How much to downscale the buffer for cloud rendering."));

        // This edit offers named choices and its number is an index into them: five texts give the
        // indices 0 to 4, which is why the maximum must be 4. A text added to the list has to
        // raise the maximum with it.
        QIntSliderEdit* force = ui().forceResolution;
        QCOMPARE(force->enums(), QStringList({"NONE", "1920x1080", "2402x1461", "2560x1600", "3840x2160"}));
        QCOMPARE(force->maximum(), 4);
        QVERIFY(force->readOnlyText());
        QVERIFY(force->showDefaultButton());
        QCOMPARE(force->title(), QString("Force Resolution"));

        QSliderEdit* brightness = ui().skyBrightness;
        // QCOMPARE needs both sides to have one type, so the bounds are narrowed to float before
        // they meet float literals; 0.1 narrowed this way is the same number as 0.1f.
        QCOMPARE(float(brightness->minimum()), 0.1f);
        QCOMPARE(float(brightness->maximum()), 10.0f);
        QCOMPARE(float(brightness->defaultValue()), 1.0f);
        QCOMPARE(brightness->value().toFloat(), 1.0f);
        // A logarithmic scale needs a minimum above zero. With 0.1 to 10 the default 1.0 lies in
        // the middle of the scale, a factor of ten from either end.
        QVERIFY(brightness->logarithmic());
        QCOMPARE(ui().timeMultiplier->maximum(), 1000.0);
        QCOMPARE(ui().timeMultiplier->title(), QString("Time Multiplier"));
    }

    void theWindowHasItsSizeAndNoStatusBar()
    {
        QCOMPARE(window->objectName(), QString("MainWindowClass"));
        // Read before any test shows the window, so this is the size the form sets and not one
        // that a screen or saved settings have altered.
        QCOMPARE(window->size(), QSize(1485, 1290));
        QCOMPARE(window->minimumSize(), QSize(720, 720));
        // QWIDGETSIZE_MAX is Qt's value for a widget without a maximum size.
        QCOMPARE(window->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
        // Searched with findChild because QMainWindow::statusBar() creates a status bar when there
        // is none, so asking that way would make the very object whose absence is tested.
        QVERIFY(window->findChild<QStatusBar*>() == nullptr);
        QCOMPARE(ui().horizontalLayout->indexOf(ui().renderViewWidget), 0);
        QCOMPARE(ui().horizontalLayout->indexOf(ui().glWidget), 1);
        // With equal stretch factors the two views share the width of the layout evenly when both
        // are shown.
        QCOMPARE(ui().renderViewWidget->sizePolicy().horizontalStretch(), 1);
        QCOMPARE(ui().glWidget->sizePolicy().horizontalStretch(), 1);
        QCOMPARE(ui().renderViewWidget->whatsThis(), QString("The DirectX 11 Widget."));
        QCOMPARE(window->focusPolicy(), Qt::ClickFocus);

        // A window that has a name keeps it.
        QMainWindow named;
        // setupUi gives its own name only to a window whose name is empty, so the name must be set
        // before the call. The check at the top of this test covers the other case, where the
        // unnamed window became "MainWindowClass".
        named.setObjectName("Mine");
        Ui_MainWindowClass form;
        form.setupUi(&named);
        QCOMPARE(named.objectName(), QString("Mine"));
    }

    // Shows the window, whose first show reads the settings into the controls: after the tests of the
    // form's own values.
    void theDocksStandInTheirAreasAndTabStacks()
    {
        // One dock with its title, its area and its minimum size. The sizes are compared before
        // the window is shown, the titles and areas afterwards.
        struct DockRow
        {
            QDockWidget* dock;
            const char* title;
            Qt::DockWidgetArea area;
            QSize minimum;
        };
        const std::vector<DockRow> docks = {
            {ui().timelineDockWidget, "Keyframer", Qt::BottomDockWidgetArea, {360, 135}},
            {ui().propertiesDockWidget, "Properties", Qt::LeftDockWidgetArea, {366, 138}},
            {ui().keyframeMapDockWidget, "Keyframe Map", Qt::RightDockWidgetArea, {366, 96}},
            {ui().helpDockWidget, "Help", Qt::RightDockWidgetArea, {366, 47}},
            {ui().sceneDockWidget, "Scene", Qt::LeftDockWidgetArea, {366, 47}},
            {ui().performanceDockWidget, "Performance", Qt::RightDockWidgetArea, {366, 400}},
            {ui().dockWidget, "Screenshot", Qt::LeftDockWidgetArea, {578, 98}},
            {ui().simulationDockWidget, "Simulation", Qt::LeftDockWidgetArea, {366, 47}},
        };
        for (const DockRow& row : docks)
            QCOMPARE(row.dock->minimumSize(), row.minimum);
        // The tab bars of the stacks exist once the window is laid out.
        window->show();
        // show() only asks for the window; the layout that the tab checks depend on is there once
        // the window is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        for (const DockRow& row : docks)
        {
            QCOMPARE(row.dock->windowTitle(), QString(row.title));
            QCOMPARE(window->dockWidgetArea(row.dock), row.area);
            QCOMPARE(row.dock->features(), QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                                               QDockWidget::DockWidgetFloatable);
        }
        // tabifiedDockWidgets leaves out the dock it is asked about, so three names mean a stack
        // of four: with propertiesDockWidget these are the four docks of the left area. In the
        // same way two names make the stack of three on the right, and the lone bottom dock gives
        // an empty list.
        QCOMPARE(Names(window->tabifiedDockWidgets(ui().propertiesDockWidget)),
                 QStringList({"dockWidget", "sceneDockWidget", "simulationDockWidget"}));
        QCOMPARE(Names(window->tabifiedDockWidgets(ui().keyframeMapDockWidget)),
                 QStringList({"helpDockWidget", "performanceDockWidget"}));
        QVERIFY(window->tabifiedDockWidgets(ui().timelineDockWidget).isEmpty());
        QCOMPARE(ui().helpDockWidget->allowedAreas(), Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
        QCOMPARE(ui().sceneDockWidget->allowedAreas(), Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
        QCOMPARE(ui().timelineDockWidget->maximumSize(), QSize(524287, 524287));
        QCOMPARE(window->dockOptions(), QMainWindow::AllowNestedDocks | QMainWindow::AllowTabbedDocks |
                                            QMainWindow::ForceTabbedDocks);

        // The properties panel: the scroll bars, and the order of the view controls from top to bottom.
        QCOMPARE(ui().propertiesScrollArea->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(ui().propertiesScrollArea->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(ui().propertiesScrollArea->widget(), ui().scrollAreaContents);
        QGridLayout* view = ui().gridLayout_5;
        // Row numbers in the grid, not a running count: 4, 7 and 8 are missing from this list, so
        // a control inserted in the layout can fail this check although the order from top to
        // bottom is unchanged.
        const std::vector<std::pair<QWidget*, int>> rows = {
            {ui().glow, 1},          {ui().skyBrightness, 2}, {ui().antialiasing, 3},
            {ui().maxResolution, 5}, {ui().amortization, 6},  {ui().sphericalHarmonicsBands, 9},
            {ui().widget_4, 10}};
        for (const auto& [widget, wantRow] : rows)
        {
            int row, column, rowSpan, columnSpan;
            // The grid is asked by item index, hence the indexOf step, and answers through the
            // four pointers. Only the row is compared here, because the test is about the vertical
            // order.
            view->getItemPosition(view->indexOf(widget), &row, &column, &rowSpan, &columnSpan);
            QCOMPARE(row, wantRow);
        }
        int row, column, rowSpan, columnSpan;
        ui().gridLayout_2->getItemPosition(ui().gridLayout_2->indexOf(ui().OpenGL), &row, &column, &rowSpan,
                                           &columnSpan);
        // Gathered in a vector so that one comparison shows all four numbers on failure: row 1,
        // column 0, one row high and three columns wide.
        QCOMPARE(QVector<int>({row, column, rowSpan, columnSpan}), QVector<int>({1, 0, 1, 3}));
        ui().gridLayout_2->getItemPosition(ui().gridLayout_2->indexOf(ui().directX11Distortion), &row,
                                           &column, &rowSpan, &columnSpan);
        QCOMPARE(QVector<int>({row, column}), QVector<int>({2, 2}));
        // The palette holds a colour for each state of the widget, so the background of the
        // disabled editor is checked apart from that of the active one.
        QCOMPARE(ui().keyframeEditWidget->palette().color(QPalette::Disabled, QPalette::Base),
                 QColor(53, 53, 53));
        QCOMPARE(ui().keyframeEditWidget->palette().color(QPalette::Active, QPalette::Base),
                 QColor(72, 72, 72));
    }

    void retranslatingKeepsEveryStateAndValue()
    {
        // Each control is moved away from the state the form builds, so that a re-translation
        // which set it again would show. 256, for instance, is neither the default of
        // maxResolution, 512, nor its starting value, 2048.
        ui().actionShowSky->setChecked(false);
        ui().actionShowFades->setChecked(true);
        ui().maxResolution->setValue(256);
        ui().skyBrightness->setValue(2.5f);
        ui().glow->setChecked(true);
        // Flattens the window's state into strings, so that two moments can be compared as lists.
        // The search goes through all levels of children; an action's text is included, so the
        // re-translation must bring back the same wording, while buttons give only their check
        // state.
        auto snapshot = [this]
        {
            QStringList state;
            for (QAction* action : window->findChildren<QAction*>())
                state << action->objectName() + ":" + QString::number(action->isChecked()) + action->text();
            for (QIntSliderEdit* edit : window->findChildren<QIntSliderEdit*>())
                state << edit->objectName() + "=" + edit->value().toString();
            for (QSliderEdit* edit : window->findChildren<QSliderEdit*>())
                state << edit->objectName() + "=" + edit->value().toString();
            for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
                state << button->objectName() + ":" + QString::number(button->isChecked());
            return state;
        };
        const QStringList before = snapshot();
        // Called twice because a repeat must not add to the first call, as it would if list
        // entries were appended instead of replaced.
        ui().retranslateUi(window.get());
        ui().retranslateUi(window.get());
        QCOMPARE(snapshot(), before);
        // Puts back the check states for the tests that follow. maxResolution and skyBrightness
        // stay at 256 and 2.5, and the later tests do not read them.
        ui().actionShowSky->setChecked(true);
        ui().actionShowFades->setChecked(false);
        ui().glow->setChecked(false);
    }

    void theSlotsAreConnectedByNameOnce()
    {
        // Every slot named like a form object finds its object: the construction warns of nothing.
        QVERIFY2(constructionWarnings.isEmpty(), qPrintable(constructionWarnings.join("\n")));
        // Created before the first signal, since the counts below are totals over everything this
        // object has seen.
        aerochron::test::SlotCalls calls;
        // One toggle must give exactly one call: a slot connected both by name and by hand would
        // already count 2 here.
        ui().actionPlay->toggle();
        QCOMPARE(calls.Count(window.get(), "on_actionPlay_toggled()"), 1);
        // The count goes on from the first toggle, hence 2, and the action is back in its earlier
        // check state.
        ui().actionPlay->toggle();
        QCOMPARE(calls.Count(window.get(), "on_actionPlay_toggled()"), 2);
        {
            aerochron::test::ScriptedPrompts prompts; // the untitled sequence's name dialog, cancelled
            ui().actionSave->trigger();
        }
        QCOMPARE(calls.Count(window.get(), "on_actionSave_triggered()"), 1);
        // The signal is emitted directly, which tests the connection alone: the edit is not asked
        // to change its value, and the call does not depend on when the edit itself decides to
        // emit.
        ui().maxResolution->valueChanged(QVariant(64));
        QCOMPARE(calls.Count(window.get(), "on_maxResolution_valueChanged()"), 1);
        // click() does nothing on a disabled button, so this line also relies on flipViewsButton
        // being enabled.
        ui().flipViewsButton->click();
        QCOMPARE(calls.Count(window.get(), "on_flipViewsButton_clicked()"), 1);
    }

    void theWindowShortcutsTriggerTheirActions()
    {
        window->show();
        window->activateWindow();
        // Qt delivers a window's shortcuts only while that window is active, so keys sent before
        // this point could be lost.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        // Takes the focus away from any child, because a focused button would use Space and a
        // focused text field Ctrl+Z for itself before the shortcuts are tried.
        window->setFocus();
        // The first tick has brought Undo in line with the snapshots (none): it is enabled by hand here.
        ui().actionUndo->setEnabled(true);
        // The spies record only what happens after they are made, so they stand before the first
        // key. Full Screen is watched through toggled because its check state is what matters.
        QSignalSpy step(ui().actionStep, &QAction::triggered),
            fullScreen(ui().actionFullScreen, &QAction::toggled), undo(ui().actionUndo, &QAction::triggered),
            horizon(ui().actionEdit_Horizon_Colour, &QAction::triggered);
        QTest::keyClick(window.get(), Qt::Key_Space);
        QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(window.get(), Qt::Key_H, Qt::AltModifier);
        QCOMPARE(step.count(), 1);
        QCOMPARE(undo.count(), 1);
        // Alt+H is set on the action, yet nothing happens: Qt serves a shortcut only for an action
        // that has been added to a widget, and this one is in none of the menus or tool bar
        // entries listed above. Step, Undo and Full Screen each stand in one. Adding the action to
        // a menu would change this count.
        QCOMPARE(horizon.count(), 0);
        QTest::keyClick(window.get(), Qt::Key_F11);
        QCOMPARE(fullScreen.count(), 1);
        QVERIFY(ui().actionFullScreen->isChecked());
        // Leaves full screen before the window is hidden, so that the shared window ends in its
        // normal state. This emits toggled again, after the count has been read.
        ui().actionFullScreen->setChecked(false);
        window->hide();
    }
};

// The class is declared in a .cpp file with Q_OBJECT, so its generated meta-object code has to be
// included after it, at the end of this file; the file name there must follow this one's.
AEROCHRON_TEST_MAIN(MainWindowFormTest)
#include "test_mainwindowform.moc"
