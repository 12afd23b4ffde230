// The settings file: every key written and read back, the first run's values, partial files, the
// unattended run's defaults, the file names of a branch and of the debug mode, and the views' layout.
#include "documentfixture.h"
#include "editortestmain.h"
#include "scriptedprompts.h"

#include "applications/aerochron/editorstate.h"
#include "applications/aerochron/startup.h"
#include "platform/qtwidgets/qintslideredit.h"
#include "platform/qtwidgets/qslideredit.h"
#include "platform/scene/provider.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QCheckBox>
#include <QDockWidget>
#include <QGuiApplication>
#include <QScreen>
#include <functional>
#include <memory>

using namespace aerochron::test;
using orvel::math::Quaternion;
using orvel::math::Vector3;

namespace
{
// A check state of the settings: its key and default, and its control in a window.
struct Check
{
    // Serves as the message of a failed QVERIFY2, so a broken setting is named in the log. The
    // tests do not look the key up in the file.
    const char* key;
    bool defaultValue;
    // Both functions take the form as an argument instead of holding one, so the same table serves
    // a window that writes the file and another that reads it.
    std::function<bool(Ui_MainWindowClass&)> checked;
    std::function<void(Ui_MainWindowClass&, bool)> set;
};

// The action is given as a pointer to a member of the form and is looked up when a lambda runs. It
// is captured by value, since the lambdas outlive this call.
Check ActionCheck(const char* key, bool defaultValue, QAction* Ui_MainWindowClass::*action)
{
    return {key, defaultValue, [action](Ui_MainWindowClass& ui) { return (ui.*action)->isChecked(); },
            [action](Ui_MainWindowClass& ui, bool on) { (ui.*action)->setChecked(on); }};
}

// The same as ActionCheck for controls that are widgets. Button is deduced from the member, so the
// controls need not share one declared class.
template <typename Button> Check ButtonCheck(const char* key, bool defaultValue, Button* Ui_MainWindowClass::*button)
{
    return {key, defaultValue, [button](Ui_MainWindowClass& ui) { return (ui.*button)->isChecked(); },
            [button](Ui_MainWindowClass& ui, bool on) { (ui.*button)->setChecked(on); }};
}

// Builds a new list at each call, and the tests set the controls in the order of the list.
// "rescaleWithWidth" is written out by hand because its check box belongs to the form of a nested
// widget, which a pointer to a member of the main form cannot reach.
std::vector<Check> Checks()
{
    using U = Ui_MainWindowClass;
    const auto a = &ActionCheck;
    return {
        a("fullScreen", false, &U::actionFullScreen),
        a("showOnscreenDiagnostics", false, &U::actionShowOnscreenDiagnostics),
        {"rescaleWithWidth", true,
         [](U& ui) { return ui.cloudKeyframeEditWidget->getUi()->rescaleWithWidth->isChecked(); },
         [](U& ui, bool on) { ui.cloudKeyframeEditWidget->getUi()->rescaleWithWidth->setChecked(on); }},
        a("showFades", false, &U::actionShowFades),
        a("showLightVolume", false, &U::actionShowLightVolume),
        a("showMap", false, &U::actionShowMap),
        a("showTerrainGrid", false, &U::actionShowTerrainGrid),
        a("useHdrPostprocessor", true, &U::actionUseHdrPostprocessor),
        a("useSkyBuffer", true, &U::actionUseSkyBuffer),
        a("showTerrain", true, &U::actionShowTerrain),
        a("makeCubemaps", true, &U::actionMakeCubemaps),
        a("showPlanets", true, &U::actionShowPlanets),
        a("showSky", true, &U::actionShowSky),
        a("showAtmospherics", true, &U::actionShowAtmospherics),
        a("showGodrays", true, &U::actionShowGodrays),
        a("mixCloudsAndTerrain", true, &U::actionMixCloudsAndTerrain),
        a("showFlares", true, &U::actionShowFlares),
        a("showCloudCrossSections", false, &U::actionShowCloudCrossSections),
        a("show2DCloudTextures", false, &U::actionShow2DCloudTextures),
        a("siderealDisplay", false, &U::actionShowSiderealDisplay),
        a("showQueries", false, &U::actionShowQueries),
        a("showGroundGrid", false, &U::actionShowGroundGrid),
        ButtonCheck("glow", false, &U::glow),
        a("showCubemaps", false, &U::actionShowCubemaps),
        ButtonCheck("OpenGL", false, &U::OpenGL),
        ButtonCheck("directX11", true, &U::directX11),
        a("cpuSky", false, &U::cpuSky),
        a("play", false, &U::actionPlay),
    };
}

// A slider edit of the settings: its key, the value its control takes when no file gives one (the
// default raised into the control's range), and a value other than that.
struct Number
{
    const char* key;
    // What readSettings() must leave in the control when there is no file. It is compared with ==,
    // without a tolerance.
    float firstRun;
    // Has to differ from firstRun, or a default that was not applied would go unseen. It also has
    // to pass through the control and the file unchanged, because everyKeyComesBack() compares it
    // exactly; 2.5 and 12.5 have exact float values.
    float other;
    // A variant, because some edits hold a float and others an int. The tests compare after
    // toFloat(), so 4 and 4.0f count as equal.
    std::function<QVariant(Ui_MainWindowClass&)> value;
    std::function<void(Ui_MainWindowClass&, float)> set;
};

// Edit is deduced as the float or the integer slider edit. A float variant is handed to both, and
// the integer edit converts it itself.
template <typename Edit> Number Slider(const char* key, float firstRun, float other, Edit* Ui_MainWindowClass::*edit)
{
    return {key, firstRun, other, [edit](Ui_MainWindowClass& ui) { return (ui.*edit)->value(); },
            [edit](Ui_MainWindowClass& ui, float v) { (ui.*edit)->setValue(QVariant(v)); }};
}

std::vector<Number> Numbers()
{
    using U = Ui_MainWindowClass;
    return {
        Slider("skyBrightness", 1.0f, 2.5f, &U::skyBrightness),
        Slider("antialiasing", 1.0f, 4.0f, &U::antialiasing),
        Slider("maxResolution", 512.0f, 256.0f, &U::maxResolution),
        Slider("maxCpuProfileLevel", 4.0f, 7.0f, &U::maxCpuProfileLevel),
        Slider("maxGpuProfileLevel", 4.0f, 9.0f, &U::maxGpuProfileLevel),
        Slider("amortization", 1.0f, 3.0f, &U::amortization),
        Slider("sphericalHarmonicsBands", 1.0f, 6.0f, &U::sphericalHarmonicsBands),
        Slider("cloudSlices", 200.0f, 150.0f, &U::cloudSlices),
        Slider("timeMultiplier", 0.0f, 12.5f, &U::timeMultiplier),
    };
}

// The camera hangs on the global mouse handler and not on a window, so its state passes from one
// window to the next. A test that wants a known start has to set it.
orvel::crossplatform::Camera& TheCamera()
{
    return *aerochron::mouseHandler.GetCamera();
}

// The path QSettings forms for an INI file in the user scope: organization as folder, application
// as file name. "Aerochron_4.1" gives config/Orvel/Aerochron_4.1.ini below the temporary root.
QString SettingsPath(const QString& applicationName)
{
    return TemporaryRoot() + "/config/Orvel/" + applicationName + ".ini";
}

// Opens the file that a window of branch "4.1" uses outside the debug mode. A temporary made from
// this call writes its change out when it is destroyed, so MainSettings().setValue(...) has
// reached the file by the end of the statement.
QSettings MainSettings()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, "Orvel", "Aerochron_4.1");
}

// The cast gives null if the views are held by a layout that is not a box layout.
QBoxLayout* ViewsLayout(MainWindow& window)
{
    return qobject_cast<QBoxLayout*>(window.form().views->layout());
}
} // namespace

class SettingsTest : public QObject
{
    Q_OBJECT

  private slots:
    // Qt Test runs this before each test function. The scene path is set to something other than
    // the first run's empty one, so that the first test can see it replaced. Only the file of
    // branch "4.1" is cleared here; a test that uses other names clears them itself.
    void init()
    {
        ResetEditorState();
        ClearSettings("Aerochron_4.1");
        TheCamera().SetPosition(Vector3(0.0f, 0.0f, 800.0f));
        TheCamera().SetOrientation(Quaternion());
        TheCamera().SetHorizontalFieldOfViewDegrees(90.0f);
        orvel::scene::SetScenePathUtf8("Media/Scenes");
    }

    void theFirstRunTakesTheDefaults()
    {
        ScriptedPrompts prompts;
        MainWindow window;
        // The branch is part of the settings file's name, so it has to be set before
        // readSettings().
        window.setBranch("4.1");
        Ui_MainWindowClass& ui = window.form();
        // Start from the other values, so that each default is seen to be applied.
        for (const Check& check : Checks())
            check.set(ui, !check.defaultValue);
        for (const Number& number : Numbers())
            number.set(ui, number.other);

        window.readSettings();
        QVERIFY(GetEditorState().firstRun);
        // With no file the window is to start maximized; a file that says false turns this off, as
        // everyKeyComesBack() shows.
        QVERIFY(window.getStartMaximized());
        QVERIFY(!window.getExperimentalFeaturesEnabled());
        QCOMPARE(aerochron::mouseHandler.getFov(), 40.0f);
        QCOMPARE(QString::fromStdString(orvel::scene::GetScenePathUtf8()), QString());
        // The camera keeps the position init() gave it, as there is no stored one to replace it.
        QCOMPARE(TheCamera().GetPosition(), Vector3(0.0f, 0.0f, 800.0f));
        for (const Check& check : Checks())
            QVERIFY2(check.checked(ui) == check.defaultValue, check.key);
        for (const Number& number : Numbers())
            QVERIFY2(number.value(ui).toFloat() == number.firstRun, number.key);
        // A missing file is no reason to ask or warn: not one prompt was shown.
        QCOMPARE(prompts.Prompted().size(), size_t(0));
    }

    void everyKeyComesBack()
    {
        ScriptedPrompts prompts;
        // This key is put into the file by hand before the first window reads it. The check at the
        // end then shows that writeSettings() also keeps it.
        QSettings(QSettings::IniFormat, QSettings::UserScope, "Orvel", "Aerochron_4.1")
            .setValue("UI/experimentalFeatures", true);
        const Vector3 position(1234.5f, -20.0f, 640.0f);
        const Quaternion orientation(Vector3(0.2f, 0.4f, 0.9f), 0.7f);
        QSize size;
        {
            // The first window lives in a block of its own, so it is gone before the file is
            // examined and a second window reads it.
            MainWindow window;
            window.setBranch("4.1");
            window.readSettings();
            QVERIFY(window.getExperimentalFeaturesEnabled());
            Ui_MainWindowClass& ui = window.form();
            // A bool has one other value, so inverting the default is enough to tell a value that
            // was read from one that was left at its default.
            for (const Check& check : Checks())
                check.set(ui, !check.defaultValue);
            for (const Number& number : Numbers())
                number.set(ui, number.other);
            ui.forceResolution->setValue(3);
            ui.cloudLayerEditWidget->setFilterText("wind");
            ViewsLayout(window)->setDirection(QBoxLayout::RightToLeft);
            TheCamera().SetPosition(position);
            TheCamera().SetOrientation(orientation);
            aerochron::mouseHandler.setFov(65.0f);
            orvel::scene::SetScenePathUtf8("scenes/here");
            size = window.size();
            window.writeSettings();
        }
        QSettings file = MainSettings();
        // The raw keys are looked at as well, since a read and a write that share a wrong key
        // would still agree with each other. The 9 is the other value of maxGpuProfileLevel in
        // Numbers().
        QCOMPARE(file.value("view/forceResolution").toInt(), 3);
        QCOMPARE(file.value("mainwindow/maximized").toBool(), false);
        QCOMPARE(file.value("Performance/MaxGpuProfileLevel").toInt(), 9);
        QCOMPARE(file.value("mainwindow/size").toSize(), size);

        // Everything else back at its start, then read.
        ResetEditorState();
        // Camera, field of view and scene path live outside the window, so a new window alone
        // would not reset them. They get values different from the stored ones, and the checks
        // below can then pass only if the file was read.
        TheCamera().SetPosition(Vector3(0.0f, 0.0f, 800.0f));
        TheCamera().SetOrientation(Quaternion());
        aerochron::mouseHandler.setFov(90.0f);
        orvel::scene::SetScenePathUtf8("");
        MainWindow window;
        window.setBranch("4.1");
        window.readSettings();
        Ui_MainWindowClass& ui = window.form();
        // The file now exists, so this start no longer counts as the first.
        QVERIFY(!GetEditorState().firstRun);
        QVERIFY(!window.getStartMaximized());
        QVERIFY(window.getExperimentalFeaturesEnabled());
        for (const Check& check : Checks())
            QVERIFY2(check.checked(ui) != check.defaultValue, check.key);
        for (const Number& number : Numbers())
            QVERIFY2(number.value(ui).toFloat() == number.other, number.key);
        QCOMPARE(ui.forceResolution->intValue(), 0); // written only
        QCOMPARE(ui.cloudLayerEditWidget->filterText(), QString("wind"));
        QCOMPARE(ViewsLayout(window)->direction(), QBoxLayout::RightToLeft);
        QCOMPARE(TheCamera().GetPosition(), position);
        const Quaternion q = TheCamera().GetOrientation();
        // The components are compared with qFuzzyCompare, whose tolerance is relative, about one
        // part in 100000 for floats. It suits these values because they are not zero.
        QVERIFY(qFuzzyCompare(q.x, orientation.x) && qFuzzyCompare(q.y, orientation.y) &&
                qFuzzyCompare(q.z, orientation.z) && qFuzzyCompare(q.s, orientation.s));
        QCOMPARE(aerochron::mouseHandler.getFov(), 65.0f);
        QCOMPARE(QString::fromStdString(orvel::scene::GetScenePathUtf8()), QString("scenes/here"));
        // Reading the file switched play on along with the other inverted checks; it is switched
        // off before the window goes.
        ui.actionPlay->setChecked(false);
    }

    void partialFilesTouchOnlyWhatTheyHold()
    {
        ScriptedPrompts prompts;
        MainWindow window;
        window.setBranch("4.1");
        {
            // The block ends the life of the QSettings object, which puts the three values into
            // the file before the window reads it.
            QSettings file = MainSettings();
            file.setValue("view/CameraY", 5.0f);
            // Two keys for the same control with different values, 3 and 8, neither of them the
            // first run's 4, so the result shows which key won.
            file.setValue("view/maxCpuProfileLevel", 3);
            file.setValue("Performance/MaxCpuProfileLevel", 8);
        }
        // The height 8 differs from the 5 stored under "view/CameraY", so a lone CameraY that was
        // applied would show.
        const Vector3 camera(7.0f, 8.0f, 900.0f);
        TheCamera().SetPosition(camera);
        window.readSettings();
        QVERIFY(!GetEditorState().firstRun);
        // The camera block is read only when "CameraX" is there.
        QCOMPARE(TheCamera().GetPosition(), camera);
        // The group "Performance" overrides the view's profile level.
        QCOMPARE(window.form().maxCpuProfileLevel->intValue(), 8);
        // A file without a field of view gives the same 40 as having no file.
        QCOMPARE(aerochron::mouseHandler.getFov(), 40.0f);
    }

    // A first window leaves a file in which the checks other than play are the opposite of their
    // defaults. The second runs in cruise control and must show the defaults in spite of that
    // file.
    void theUnattendedRunStartsFromTheDefaults()
    {
        ScriptedPrompts prompts;
        {
            MainWindow window;
            window.setBranch("4.1");
            window.readSettings();
            for (const Check& check : Checks())
                check.set(window.form(), !check.defaultValue);
            // Play goes back to off before the write, so the file holds its default for this one
            // key.
            window.form().actionPlay->setChecked(false);
            window.writeSettings();
        }
        const QByteArray written = FileBytes(SettingsPath("Aerochron_4.1"));
        // Without this, two empty reads would pass for an unchanged file at the end.
        QVERIFY(!written.isEmpty());
        ResetEditorState();
        MainWindow window;
        window.setBranch("4.1");
        // The run mode has to be known before readSettings(), which decides by it whether the
        // stored values count.
        window.setRunMode(kRunModeCruiseControl, 1.0f);
        window.readSettings();
        for (const Check& check : Checks())
            QVERIFY2(check.checked(window.form()) == check.defaultValue, check.key);
        // Unlike a first run, which also takes the defaults, an unattended run does not start
        // maximized.
        QVERIFY(!window.getStartMaximized());
        // The user's file is left as it was until the run writes its own values at close.
        QCOMPARE(FileBytes(SettingsPath("Aerochron_4.1")), written);
    }

    // One window goes through both rows, so the file name must follow the run mode and branch of
    // the moment and not those at construction. Run mode 0 with "trunk" gives Aerochron_trunk, and
    // the debug mode with "4.1" gives Aerochron_debug_4.1.
    void theFilesFollowTheBranchAndTheDebugMode()
    {
        ScriptedPrompts prompts;
        QTemporaryDir folder;
        const struct
        {
            int runMode;
            const char* branch;
            const char* name;
        } rows[] = {{0, "trunk", "Aerochron_trunk"}, {kRunModeDebug, "4.1", "Aerochron_debug_4.1"}};
        MainWindow window;
        for (const auto& row : rows)
        {
            // init() clears another name, and a file left over here would make the checks below
            // pass without a write.
            ClearSettings(row.name);
            window.setRunMode(row.runMode, 1.0f);
            window.setBranch(row.branch);
            window.writeSettings();
            // The recent files have a settings file of their own, with " Recent" after the same
            // name. The sequence a.sq itself is not created.
            window.setCurrentFile(folder.filePath("a.sq"));
            QVERIFY2(QFileInfo::exists(SettingsPath(row.name)), row.name);
            QVERIFY2(QFileInfo::exists(SettingsPath(QString(row.name) + " Recent")), row.name);
            ResetEditorState();
            // Reading must go to the name that was just written: if it looked elsewhere, it would
            // find nothing and report a first run.
            window.readSettings();
            QVERIFY2(!GetEditorState().firstRun, row.name);
        }
    }

    // The tests' X server runs no window manager, as a bare desktop session does not. A first start takes the
    // screen's free area; the second comes back maximized at that size (its stored geometry is a maximized
    // one), and a window left smaller and not maximized comes back so at the next start.
    void theWindowComesBackAsItWasLeft()
    {
        ScriptedPrompts prompts;
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY(area.width() > 800 && area.height() > 600);
        const QRect smaller(40, 60, 1100, 800);
        // The first three members are what a start must show; leaveSmaller is what the test then
        // does to the window before closing it. The rows depend on each other: each start reads
        // what the close before it left, so they cannot be reordered or run alone.
        struct Start
        {
            bool firstRun, maximized;
            QRect geometry;
            bool leaveSmaller;
        } starts[] = {{true, true, area, false}, {false, true, area, true}, {false, false, smaller, false}};
        int n = 0;
        for (const Start& start : starts)
        {
            const QByteArray name = "start " + QByteArray::number(++n);
            ResetEditorState();
            MainWindow window;
            window.setBranch("4.1");
            // The test calls neither readSettings() nor writeSettings() here. Showing and closing
            // the window has to do both.
            window.show();
            QVERIFY2(QTest::qWaitForWindowExposed(&window), name);
            QVERIFY2(GetEditorState().firstRun == start.firstRun, name);
            QVERIFY2(window.isMaximized() == start.maximized, name);
            // The X server applies a geometry asynchronously, so the check is retried for a while
            // instead of being made once.
            QTRY_VERIFY2(window.geometry() == start.geometry, name);
            if (start.leaveSmaller)
            {
                // The maximized state has to go first, so that the new geometry is that of a
                // normal window and is stored as such.
                window.showNormal();
                window.setGeometry(smaller);
                QTRY_COMPARE(window.geometry(), smaller);
            }
            // The answer is queued before close(), because close() does not return until the
            // question has been answered.
            prompts.AnswerButton(QMessageBox::Discard); // the untitled sequence is not kept
            QVERIFY2(window.close(), name);
        }
    }

    void theViewLayoutChangesOnlyWhenItDiffers()
    {
        ScriptedPrompts prompts;
        MainWindow window;
        window.setBranch("4.1");
        QBoxLayout* layout = ViewsLayout(window);
        const QBoxLayout::Direction start = layout->direction();
        // Pins which view is the first item, since the direction alone does not tell which view
        // ends up on which side.
        QCOMPARE(layout->itemAt(0)->widget(), static_cast<QWidget*>(window.form().renderViewWidget));

        // The value stored is the one the layout already has, so reading it must change nothing.
        MainSettings().setValue("mainwindow/viewLayout", int(start));
        window.readSettings();
        QCOMPARE(layout->direction(), start);

        // The other direction puts the views the other way round at once.
        const auto other = start == QBoxLayout::LeftToRight ? QBoxLayout::RightToLeft : QBoxLayout::LeftToRight;
        MainSettings().setValue("mainwindow/viewLayout", int(other));
        window.readSettings();
        QCOMPARE(layout->direction(), other);
        // A value that names no direction is left alone.
        MainSettings().setValue("mainwindow/viewLayout", 17);
        // The directions of QBoxLayout have the values 0 to 3, so 17 is out of range and the
        // layout keeps the direction of the step before.
        window.readSettings();
        QCOMPARE(layout->direction(), other);
    }
};

AEROCHRON_TEST_MAIN(SettingsTest)
#include "test_settings.moc"
