// The panels and the settings of the dock widgets: the camera panel's controls and signals and its
// diagnostics, the profiling report, the keyframe map's view of the camera, layers and storms, the terrain
// panel's height map, the help view on a collection built by qhelpgenerator (and on one that cannot be
// opened), and every widget's settings keys read back from a test-local settings file.
#include "editortestmain.h"
#include "logcapture.h"
#include "sequencefixture.h"

#include "cloudkeyframeeditwidget.h"
#include "cloudlayereditwidget.h"
#include "keyframeeditwidget.h"
#include "keyframemapwidget.h"
#include "platform/base/profilinginterface.h"
#include "platform/crossplatform/camera.h"
#include "platform/crossplatform/gpuprofiler.h"
#include "platform/qtwidgets/qslideredit.h"
#include "qcamerawidget.h"
#include "qhelpwidget.h"
#include "qpresetswidget.h"
#include "qprofilingwidget.h"
#include "qsimulationwidget.h"
#include "qwaterwidget.h"
#include "skyeditwidget.h"
#include "skytimelinewidget.h"
#include "terrainwidget.h"

#include <QCheckBox>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTextBrowser>
#include <cmath>

using aerochron::test::TestSequence;

namespace
{
// A GPU profiler with fixed results.
class FixedGpuProfiler : public orvel::crossplatform::GpuProfilingInterface
{
public:
    // The frame and scope hooks do nothing, so the results stay as the test pushed them until
    // Clear, whatever calls the code under test makes.
    void StartFrame(orvel::crossplatform::DeviceContext&) override {}
    void EndFrame(orvel::crossplatform::DeviceContext&) override {}
    void Begin(orvel::crossplatform::DeviceContext&, const char*) override {}
    void End(orvel::crossplatform::DeviceContext&) override {}
    void SetMaxLevel(int) override {}
    int GetMaxLevel() const override { return 4; }
    void Clear() override { results.clear(); }
    // Hands out the member itself and no copy, so the reference is good as long as the profiler
    // lives and shows results pushed later.
    const std::vector<orvel::crossplatform::GpuProfileResult>& GetResults() const override { return results; }
    std::vector<orvel::crossplatform::GpuProfileResult> results;
};

// Gives the same path at each call, so one file can be removed, written and read by name. The data
// rows of settingsComeBack share it and so must not depend on what an earlier row left.
QString SettingsFile() { return aerochron::test::WorkingFolder() + "/panels.ini"; }
} // namespace

// The class has no members: each test builds its widgets as locals, so no widget state passes from
// one test to the next.
class PanelTest : public QObject
{
    Q_OBJECT

private slots:
    void theCameraPanelSendsItsSignals()
    {
        QCameraWidget panel;
        panel.show();
        // The clicks below need visible, laid-out children, so the test waits for the window and
        // stops here if it is not exposed in time.
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        // A QSignalSpy records what is emitted after it is connected, so all the spies are made
        // before the first click.
        QSignalSpy sun(&panel, &QCameraWidget::lookAtSun), moon(&panel, &QCameraWidget::lookAtMoon),
            reset(&panel, &QCameraWidget::resetCamera), speed(&panel, &QCameraWidget::setSpeed),
            infraRed(&panel, &QCameraWidget::setInfraRed),
            factors(&panel, &QCameraWidget::setInfraRedIntegrationFactors), views(&panel, &QCameraWidget::update3dViews);
        // The controls are found by type and object name, so renaming one in the panel makes
        // findChild return null here.
        QTest::mouseClick(panel.findChild<QPushButton*>("lookAtSun"), Qt::LeftButton);
        QTest::mouseClick(panel.findChild<QPushButton*>("lookAtMoon"), Qt::LeftButton);
        QTest::mouseClick(panel.findChild<QPushButton*>("resetCamera"), Qt::LeftButton);
        QCOMPARE(sun.count() + moon.count() + reset.count(), 3);

        // A value set from code has to send setSpeed as well, and the count of 1 rules out a
        // second emission for the same change.
        panel.findChild<QSliderEdit*>("speed")->setValue(250.0f);
        QCOMPARE(speed.count(), 1);
        QCOMPARE(speed.last().at(0).toFloat(), 250.0f);
        // mouseClick aims at the centre by default, which in a wide check box can lie beyond the
        // part that reacts. The point (4, 8) is near the left edge, on the box itself.
        QTest::mouseClick(panel.findChild<QCheckBox*>("infraRed"), Qt::LeftButton, {}, QPoint(4, 8));
        QCOMPARE(infraRed.count(), 1);
        QCOMPARE(infraRed.last().at(0).toBool(), true);
        // The signal carries the factors together, counted from 0, so factor 2 is read at argument
        // index 1.
        panel.findChild<QSliderEdit*>("infraRedFactor2")->setValue(0.5f);
        QCOMPARE(factors.count(), 1);
        QCOMPARE(factors.last().at(1).toFloat(), 0.5f);
        // This spy has counted since before the first click. Of the six changes made above, two
        // are expected to ask for new 3D views, so a control that starts or stops asking changes
        // this number.
        QCOMPARE(views.count(), 2);
    }

    // The diagnostics show the camera's place, and its view matrix puts the camera on the keyframe map.
    void theCameraIsShownAndMapped()
    {
        // The panel goes on reading the camera through the pointer given to setCamera. Declaring
        // the camera first means it is destroyed after the panel.
        orvel::crossplatform::Camera camera;
        camera.SetPosition(orvel::math::Vector3(1500.0f, -2000.0f, 350.0f));
        camera.LookInDirection(orvel::math::Vector3(1.0f, 0.0f, 0.0f));
        QCameraWidget panel;
        KeyframeMapWidget map;
        // Connected before setCamera, because that call sends the first matrix and the map would
        // miss it otherwise.
        connect(&panel, &QCameraWidget::setCameraViewMatrix, &map, &KeyframeMapWidget::setCameraViewMatrix);
        int matrices = 0;
        connect(&panel, &QCameraWidget::setCameraViewMatrix, this, [&] { ++matrices; });
        panel.setCamera(&camera);
        // Positions are given in metres. The diagnostics show x and y in kilometres with three
        // decimals, so 1500 becomes 1.500, and the height in metres with one decimal.
        QVERIFY2(panel.diagnosticsText().contains("1.500, -2.000 km"), qPrintable(panel.diagnosticsText()));
        QVERIFY2(panel.diagnosticsText().contains("350.0 m"), qPrintable(panel.diagnosticsText()));
        QCOMPARE(matrices, 1);
        // The map receives just the view matrix and works the position out from it, so rounding is
        // allowed for: 1e-4 km is 10 cm. The y test adds 2.0 because the expected value is -2.
        QVERIFY(std::fabs(map.cameraPositionKm().x() - 1.5) < 1e-4);
        QVERIFY(std::fabs(map.cameraPositionKm().y() + 2.0) < 1e-4);
        QVERIFY(std::fabs(map.cameraDirection().x() - 1.0) < 1e-4);
        // The camera is moved behind the panel's back. updateDiagnostics has to read it again and
        // send a new matrix, which takes the map's x from 1.5 back to 0.
        camera.SetPosition(orvel::math::Vector3(0.0f, 0.0f, 800.0f));
        panel.updateDiagnostics();
        QVERIFY(panel.diagnosticsText().contains("800.0 m"));
        QVERIFY(std::fabs(map.cameraPositionKm().x()) < 1e-4);
    }

    void theMapCoversTheLayersAndStorms()
    {
        TestSequence sequence;
        // The map's extent is compared with the interpolated keyframe below, so the environment is
        // updated before either is read.
        sequence.environment->Update();
        KeyframeMapWidget map;
        map.SetEnvironment(sequence.environment.get());
        const QRectF layer = map.cloudExtentKm(0);
        const float width = sequence.clouds->GetInterpolatedKeyframe().cloudWidth;
        QCOMPARE(layer.width(), double(width));
        // The map works in kilometres. cloudWidth is compared as it is, but offsetx is in metres
        // and is divided by 1000 first.
        QVERIFY(std::fabs(layer.center().x() - sequence.clouds->GetInterpolatedKeyframe().offsetx / 1000.0) < 1e-6);
        const QRectF area = map.visibleAreaKm();
        QVERIFY(area.contains(layer));
        // The rectangle runs from -15 to -5 in x and from -1 to 9 in y, so the visible area must
        // reach beyond the layer if the layer does not cover it.
        QVERIFY(area.contains(QRectF(-15.0, -1.0, 10.0, 10.0))); // the second storm
        map.resize(200, 200);
        // grab paints the widget into a pixmap without showing it, so this also runs the paint
        // code. The image is 200 by 200 pixels when the device pixel ratio is 1.
        const QImage image = map.grab().toImage();
        QCOMPARE(image.size(), QSize(200, 200));
    }

    void theProfilingReportIsShown()
    {
        // Scopes nest between StartFrame and EndFrame, and each Begin needs its End. Sky is opened
        // while Render is open, which makes it a child in the report.
        orvel::base::DefaultProfiler cpu;
        cpu.StartFrame();
        cpu.Begin("Render");
        cpu.Begin("Sky");
        cpu.End();
        cpu.End();
        cpu.EndFrame();
        QProfilingWidget widget;
        widget.updateFrom(&cpu);
        QCOMPARE(widget.text(), QString::fromStdString(cpu.GetDebugText(0)));
        // The two leading spaces are the indent of a child, so this also shows that the nesting
        // reached the text.
        QVERIFY(widget.text().contains("  Sky"));

        FixedGpuProfiler gpu;
        gpu.results.push_back({"Frame", 0, 2.5, 1});
        widget.updateFrom(&gpu);
        QVERIFY2(widget.text().contains("Frame"), qPrintable(widget.text()));
        // The cast gives the null pointer a type for the call to updateFrom. Null has to empty the
        // text, not leave the GPU report of the call before.
        widget.updateFrom(static_cast<const orvel::base::BaseProfilingInterface*>(nullptr));
        QVERIFY(widget.text().isEmpty());
    }

    void theSmallPanelsKeepWhatTheyAreGiven()
    {
        TerrainWidget terrain;
        // The int is no height map: its address merely serves as a value to hand in and get back.
        // The panel must not look inside it, neither in SetHeightMap nor when it is destroyed.
        int stand = 0;
        auto* map = reinterpret_cast<orvel::terrain::HeightMap*>(&stand);
        QCOMPARE(terrain.GetHeightMap(), nullptr);
        terrain.SetHeightMap(map);
        QCOMPARE(terrain.GetHeightMap(), map);
        // SIGNAL gives a string that the compiler does not check against the class. isValid is
        // false when no signal has that exact signature, so a renamed signal or changed argument
        // shows up here.
        for (const char* signal : {SIGNAL(generateHeightmap()), SIGNAL(setThermalErosion(bool)),
                                   SIGNAL(setWaterErosion(bool)), SIGNAL(addFilter(QString))})
            QVERIFY(QSignalSpy(&terrain, signal).isValid());
        QWaterWidget water;
        QVERIFY(QSignalSpy(&water, SIGNAL(update3DViews())).isValid());
        QPresetsWidget presets;
        QVERIFY(QSignalSpy(&presets, SIGNAL(presetApplied())).isValid());

        QSimulationWidget simulation;
        QCOMPARE(simulation.getToolStrength(), 0.5f);
        QCOMPARE(simulation.getToolSizeKm(), 5.0f);
        // The value is set on the slider edit and read through the getter, which shows that the
        // getter follows the control.
        simulation.toolSizeKm()->setValue(12.0f);
        QCOMPARE(simulation.getToolSizeKm(), 12.0f);
    }

    // Each widget's own keys written into the open group and read back by a new widget.
    void settingsComeBack_data()
    {
        // The names must match the comparisons in settingsComeBack. A name that matches none of
        // them runs as the cloud keyframe editor, the last branch.
        QTest::addColumn<QString>("widget");
        for (const char* name : {"camera", "cloud layer", "sky", "keyframe", "cloud keyframe", "simulation"})
            QTest::newRow(name) << QString(name);
    }
    void settingsComeBack()
    {
        QFETCH(QString, widget);
        // A row that stopped half-way leaves its file behind, and those keys would mix with the
        // ones written now.
        QFile::remove(SettingsFile());
        // A state different from the defaults, and how to read it.
        std::function<void(QWidget*)> change;
        // These functions hide the widget's type, so the steps after the branches are written once
        // for all the widgets.
        std::function<QVariantList(QWidget*)> state;
        std::function<std::unique_ptr<QWidget>()> make;
        std::function<void(QWidget*, QSettings&)> write, read;
        // Fills in all the functions for an editor with a filter text. The argument is a null
        // pointer used for its type alone: W is that type without the pointer, and nothing is
        // dereferenced.
        auto editor = [&](auto* typeTag) {
            using W = std::remove_pointer_t<decltype(typeTag)>;
            make = [] { return std::make_unique<W>(); };
            change = [](QWidget* w) { static_cast<W*>(w)->setFilterText("light"); };
            state = [](QWidget* w) { return QVariantList{static_cast<W*>(w)->filterText()}; };
            write = [](QWidget* w, QSettings& s) { static_cast<W*>(w)->writeSettings(s); };
            read = [](QWidget* w, QSettings& s) { static_cast<W*>(w)->readSettings(s); };
        };
        if (widget == "camera")
        {
            make = [] { return std::make_unique<QCameraWidget>(); };
            change = [](QWidget* w) {
                w->findChild<QSliderEdit*>("speed")->setValue(321.0f);
                w->findChild<QCheckBox*>("infraRed")->setChecked(true);
                w->findChild<QSliderEdit*>("infraRedFactor3")->setValue(0.125f);
            };
            // infraRedFactor1 is read although change leaves it alone, so a factor stored under
            // another factor's key would show.
            state = [](QWidget* w) {
                return QVariantList{w->findChild<QSliderEdit*>("speed")->value(), w->findChild<QCheckBox*>("infraRed")->isChecked(),
                                    w->findChild<QSliderEdit*>("infraRedFactor1")->value(),
                                    w->findChild<QSliderEdit*>("infraRedFactor3")->value()};
            };
            write = [](QWidget* w, QSettings& s) { static_cast<QCameraWidget*>(w)->writeSettings(s); };
            read = [](QWidget* w, QSettings& s) { static_cast<QCameraWidget*>(w)->readSettings(s); };
        }
        else if (widget == "simulation")
        {
            make = [] { return std::make_unique<QSimulationWidget>(); };
            change = [](QWidget* w) {
                static_cast<QSimulationWidget*>(w)->toolStrength()->setValue(0.75f);
                static_cast<QSimulationWidget*>(w)->toolSizeKm()->setValue(20.0f);
            };
            state = [](QWidget* w) {
                auto* s = static_cast<QSimulationWidget*>(w);
                return QVariantList{s->getToolStrength(), s->getToolSizeKm()};
            };
            write = [](QWidget* w, QSettings& s) { static_cast<QSimulationWidget*>(w)->writeSettings(s); };
            read = [](QWidget* w, QSettings& s) { static_cast<QSimulationWidget*>(w)->readSettings(s); };
        }
        else if (widget == "cloud layer")
            editor(static_cast<CloudLayerEditWidget*>(nullptr));
        else if (widget == "sky")
            editor(static_cast<SkyEditWidget*>(nullptr));
        else if (widget == "keyframe")
            editor(static_cast<KeyframeEditWidget*>(nullptr));
        else
            editor(static_cast<CloudKeyframeEditWidget*>(nullptr));

        auto first = make();
        // The defaults are read from a new widget and not written here as numbers, so changing a
        // default needs no change in this test.
        const QVariantList defaults = state(first.get());
        change(first.get());
        const QVariantList changed = state(first.get());
        // If change had no effect, the comparisons after reading would hold even with nothing
        // stored.
        QVERIFY(changed != defaults);
        {
            // The braces end the QSettings object, whose destructor writes pending changes to the
            // file, before the next one is opened.
            QSettings settings(SettingsFile(), QSettings::IniFormat);
            settings.beginGroup("view");
            write(first.get(), settings);
            settings.endGroup();
        }
        auto second = make();
        // The second widget is made after the first was changed, so this shows that the two share
        // no state and that the later match comes from the file.
        QCOMPARE(state(second.get()), defaults);
        {
            QSettings settings(SettingsFile(), QSettings::IniFormat);
            settings.beginGroup("view");
            // childKeys lists keys directly in the open group, not in groups below it, so the
            // widget must have written at least one straight into "view".
            QVERIFY(!settings.childKeys().isEmpty());
            read(second.get(), settings);
        }
        QCOMPARE(state(second.get()), changed);
        // A file without the keys gives the defaults.
        QFile::remove(SettingsFile());
        {
            QSettings settings(SettingsFile(), QSettings::IniFormat);
            settings.beginGroup("view");
            // The second widget still holds the changed state, so a missing key must reset its
            // value: a camera speed of 321 goes back to the default.
            read(second.get(), settings);
        }
        QCOMPARE(state(second.get()), defaults);
    }

    void theHelpViewShowsAPageOfItsCollection()
    {
        QHelpWidget help(QStringLiteral(AEROCHRON_TEST_HELP_COLLECTION));
        QVERIFY(help.isOpen());
        help.setPage("qthelp://org.orvel.aerochron.test/doc/aerochron.html");
        QVERIFY2(help.browser()->toPlainText().contains("A page of the test help collection."),
                 qPrintable(help.browser()->toPlainText()));
    }

    void aMissingCollectionGivesALineAndAWarning()
    {
        // The warning is expected while the help widget is constructed, so the capture has to
        // start before it.
        aerochron::test::LogCapture log;
        const QString missing = aerochron::test::WorkingFolder() + "/help/Zenthra.qhc";
        QHelpWidget help(missing);
        QVERIFY(!help.isOpen());
        QVERIFY(!QFile::exists(missing)); // nothing was made in its place
        const QString text = help.browser()->toPlainText();
        // No line break means the message is a single line.
        QCOMPARE(text.count('\n'), 0);
        QVERIFY2(text.contains(missing), qPrintable(text));
        const std::string logged = aerochron::test::LogCapture::Text();
        QVERIFY2(logged.find("warning") != std::string::npos && logged.find(missing.toStdString()) != std::string::npos,
                 logged.c_str());
        // Without a collection there is no page to load, and the message must stay in place.
        help.setPage("qthelp://org.orvel.aerochron.test/doc/aerochron.html");
        QCOMPARE(help.browser()->toPlainText(), text);
    }
};

AEROCHRON_TEST_MAIN(PanelTest)
#include "test_panels.moc"
