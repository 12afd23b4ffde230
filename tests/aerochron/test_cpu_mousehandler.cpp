// The mouse handler: which way each key and drag moves or turns the camera, the altitude range, the
// damping of motion once the keys are let go, when updateViews is sent, and the settings it keeps.
#include "editortestmain.h"
#include "logcapture.h"
#include "mousehandler.h"

#include <QSignalSpy>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <functional>

using aerochron::test::LogCapture;
using orvel::math::Vector3;
Q_DECLARE_METATYPE(Vector3)
Q_DECLARE_METATYPE(std::function<void(MouseHandler&)>)

namespace
{
using Action = std::function<void(MouseHandler&)>;
constexpr int kLeft = 1, kRight = 2;

bool Near(const Vector3& a, const Vector3& b, float tolerance = 1.0e-3f) { return (a - b).Length() <= tolerance; }
QByteArray Text(const Vector3& v) { return QByteArray::number(v.x) + ", " + QByteArray::number(v.y) + ", " + QByteArray::number(v.z); }

// Holds the keys (native codes, either case), advances the handler, and lets them go.
Action Hold(const char* keys, float seconds)
{
    return [=](MouseHandler& handler) {
        for (const char* k = keys; *k; ++k)
            handler.OnKey((unsigned char)*k, true, false);
        handler.Update(seconds);
        for (const char* k = keys; *k; ++k)
            handler.OnKey((unsigned char)*k, false, false);
    };
}

// A drag with a button held from (100, 100) by (dx, dy) in four moves.
Action Drag(int button, int dx, int dy)
{
    return [=](MouseHandler& handler) {
        handler.OnButtonDown(button, 100, 100);
        for (int i = 1; i <= 4; ++i)
            handler.OnPointerMove(100 + dx * i / 4, 100 + dy * i / 4);
        handler.OnButtonUp(button, 100 + dx, 100 + dy);
    };
}
} // namespace

class MouseHandlerTest : public QObject
{
    Q_OBJECT

private slots:
    void startsAboveTheGroundLookingNorth()
    {
        MouseHandler handler;
        orvel::crossplatform::Camera* camera = handler.GetCamera();
        QCOMPARE(handler.GetCamera(), camera);
        QVERIFY(Near(camera->GetPosition(), Vector3(0, 0, 800)));
        QVERIFY(Near(camera->GetViewDirection(), Vector3(0, 1, 0)));
        QVERIFY(Near(camera->GetRight(), Vector3(1, 0, 0)));
    }

    // From the start (at 800 m, looking north, right is east), at 50 m/s for 0.1 s.
    void keysMoveTheCamera_data()
    {
        QTest::addColumn<Action>("action");
        QTest::addColumn<Vector3>("moved");
        QTest::newRow("W forward") << Hold("W", 0.1f) << Vector3(0, 5, 0);
        QTest::newRow("S back") << Hold("S", 0.1f) << Vector3(0, -5, 0);
        QTest::newRow("A left") << Hold("A", 0.1f) << Vector3(-5, 0, 0);
        QTest::newRow("D right") << Hold("D", 0.1f) << Vector3(5, 0, 0);
        QTest::newRow("Q down") << Hold("Q", 0.1f) << Vector3(0, 0, -5);
        QTest::newRow("E up") << Hold("E", 0.1f) << Vector3(0, 0, 5);
        QTest::newRow("lower-case native code") << Hold("w", 0.1f) << Vector3(0, 5, 0);
        QTest::newRow("two keys at the set speed") << Hold("WD", 0.1f) << Vector3(3.5355f, 3.5355f, 0);
        QTest::newRow("opposite keys cancel") << Hold("WS", 0.1f) << Vector3(0, 0, 0);
        QTest::newRow("other keys do nothing") << Hold("XZ", 0.1f) << Vector3(0, 0, 0);
        QTest::newRow("no time passes") << Hold("W", 0.0f) << Vector3(0, 0, 0);
        // Forward follows the view, also up and down: turned to look 45 degrees up over the east.
        QTest::newRow("forward along a turned view") << Action([](MouseHandler& h) {
            h.GetCamera()->LookInDirection(Vector3(1, 0, 1));
            Hold("W", 0.1f)(h);
        }) << Vector3(3.5355f, 0, 3.5355f);
    }
    void keysMoveTheCamera()
    {
        QFETCH(Action, action);
        QFETCH(Vector3, moved);
        MouseHandler handler;
        handler.setSpeed(50.0f);
        const Vector3 start = handler.GetCamera()->GetPosition();
        QSignalSpy updates(&handler, &MouseHandler::updateViews);
        action(handler);
        const Vector3 step = handler.GetCamera()->GetPosition() - start;
        QVERIFY2(Near(step, moved), Text(step));
        QCOMPARE(updates.count(), moved == Vector3() ? 0 : 1);
    }

    // Drags from the start (looking north along the horizon).
    void dragsTurnTheView_data()
    {
        QTest::addColumn<Action>("action");
        QTest::addColumn<float>("towardsEast"); // sign of the view's x afterwards (0: unchanged)
        QTest::addColumn<float>("upwards");     // sign of the view's z afterwards
        QTest::newRow("right drag to the right turns right") << Drag(kRight, 40, 0) << 1.0f << 0.0f;
        QTest::newRow("right drag to the left turns left") << Drag(kRight, -40, 0) << -1.0f << 0.0f;
        QTest::newRow("right drag down looks down") << Drag(kRight, 0, 40) << 0.0f << -1.0f;
        QTest::newRow("right drag up looks up") << Drag(kRight, 0, -40) << 0.0f << 1.0f;
        QTest::newRow("left drag does not turn") << Drag(kLeft, 40, 40) << 0.0f << 0.0f;
        QTest::newRow("moving without a button does not turn") << Action([](MouseHandler& h) {
            h.OnPointerMove(10, 10);
            h.OnPointerMove(80, 90);
        }) << 0.0f << 0.0f;
    }
    void dragsTurnTheView()
    {
        QFETCH(Action, action);
        QFETCH(float, towardsEast);
        QFETCH(float, upwards);
        MouseHandler handler;
        const Vector3 position = handler.GetCamera()->GetPosition();
        QSignalSpy updates(&handler, &MouseHandler::updateViews);
        action(handler);
        const Vector3 view = handler.GetCamera()->GetViewDirection();
        const auto sign = [](float v) { return std::fabs(v) < 1.0e-4f ? 0.0f : std::copysign(1.0f, v); };
        QCOMPARE(sign(view.x), towardsEast);
        QCOMPARE(sign(view.z), upwards);
        QVERIFY2(view.y > 0.0f, Text(view));
        QCOMPARE(updates.isEmpty(), towardsEast == 0.0f && upwards == 0.0f);
        // Turning does not move the camera, and the horizon stays level.
        QVERIFY(Near(handler.GetCamera()->GetPosition(), position));
        QVERIFY2(std::fabs(handler.GetCamera()->GetRight().z) < 1.0e-4f, Text(handler.GetCamera()->GetRight()));
    }

    // However far the drag, the view stops short of the zenith and the nadir and keeps its heading.
    void theViewNeverTipsOver()
    {
        for (int dy : {100000, -100000})
        {
            MouseHandler handler;
            Drag(kRight, 0, dy)(handler);
            const Vector3 view = handler.GetCamera()->GetViewDirection();
            QVERIFY2(view.y > 0.01f && std::fabs(view.z) > 0.99f, Text(view));
            QCOMPARE(view.z < 0.0f, dy > 0);
        }
    }

    void altitudeRangeHolds()
    {
        MouseHandler handler;
        handler.setSpeed(1000.0f);
        QSignalSpy updates(&handler, &MouseHandler::updateViews);
        // A range below the camera moves it down at once.
        handler.setAltitudeRange(-10.0f, 500.0f);
        QCOMPARE(handler.GetCamera()->GetPosition().z, 500.0f);
        QCOMPARE(updates.count(), 1);
        // Climbing stops at the top; the camera may still move sideways there.
        Hold("EW", 1.0f)(handler);
        QCOMPARE(handler.GetCamera()->GetPosition().z, 500.0f);
        QVERIFY(handler.GetCamera()->GetPosition().y > 500.0f);
        // At the top, up alone does not move it and sends nothing.
        updates.clear();
        Hold("E", 1.0f)(handler);
        QCOMPARE(updates.count(), 0);
        // Sinking stops at the bottom; a range given upside down is the same range.
        handler.setAltitudeRange(200.0f, -10.0f);
        Hold("Q", 10.0f)(handler);
        QCOMPARE(handler.GetCamera()->GetPosition().z, -10.0f);
        // A range that holds the camera moves nothing.
        updates.clear();
        handler.setAltitudeRange(-100.0f, 100.0f);
        QCOMPARE(updates.count(), 0);
    }

    // After the keys are let go: 1e12 stops at once; 100 glides a little (the tick is 0.01 s) and stops.
    void dampingOnceTheKeysAreLetGo_data()
    {
        QTest::addColumn<float>("damping");
        QTest::addColumn<float>("minGlide");
        QTest::addColumn<float>("maxGlide");
        QTest::newRow("stops at once") << 1.0e12f << 0.0f << 0.0f;
        // At 100 m/s: e^-1 + e^-2 + ... of one tick's 1 m.
        QTest::newRow("glides briefly") << 100.0f << 0.55f << 0.6f;
        QTest::newRow("no damping keeps going") << 0.0f << 100.0f << 100.0f;
    }
    void dampingOnceTheKeysAreLetGo()
    {
        QFETCH(float, damping);
        QFETCH(float, minGlide);
        QFETCH(float, maxGlide);
        MouseHandler handler;
        handler.SetCameraDamping(damping);
        QCOMPARE(handler.GetCameraDamping(), damping);
        Hold("W", 0.01f)(handler);
        const float released = handler.GetCamera()->GetPosition().y;
        QSignalSpy updates(&handler, &MouseHandler::updateViews);
        errno = 0;
        for (int i = 0; i < 100; ++i)
            handler.Update(0.01f);
        // The decay leaves errno alone: the editor's tick reports a set errno as a warning.
        QCOMPARE(errno, 0);
        const float glide = handler.GetCamera()->GetPosition().y - released;
        QVERIFY2(glide >= minGlide - 1.0e-3f && glide <= maxGlide + 1.0e-3f, QByteArray::number(glide));
        if (damping > 0.0f)
        {
            // Motion has ended: no further update moves the camera or sends updateViews.
            updates.clear();
            const Vector3 still = handler.GetCamera()->GetPosition();
            handler.Update(0.01f);
            QCOMPARE(handler.GetCamera()->GetPosition(), still);
            QCOMPARE(updates.count(), 0);
        }
    }

    void pointerAndButtons()
    {
        MouseHandler handler;
        int x = -1, y = -1;
        handler.OnButtonDown(kLeft, 3, 4);
        handler.getMousePosition(x, y);
        QCOMPARE(QPoint(x, y), QPoint(3, 4));
        QVERIFY(handler.getLeftButton());
        handler.OnPointerMove(30, 40);
        handler.getMousePosition(x, y);
        QCOMPARE(QPoint(x, y), QPoint(30, 40));
        handler.OnButtonDown(kRight, 30, 40);
        handler.OnButtonUp(kRight, 30, 40);
        QVERIFY(handler.getLeftButton());
        handler.OnButtonUp(kLeft, 31, 41);
        QVERIFY(!handler.getLeftButton());
        handler.getMousePosition(x, y);
        QCOMPARE(QPoint(x, y), QPoint(31, 41));
    }

    void settings()
    {
        MouseHandler handler;
        handler.setFov(60.0f);
        QCOMPARE(handler.getFov(), 60.0f);
        QCOMPARE(handler.GetCamera()->GetHorizontalFieldOfViewDegrees(), 60.0f);
        handler.setSpeed(250.0f);
        QCOMPARE(handler.GetSpeed(), 250.0f);

        // Values that cannot be used are reported and change nothing.
        LogCapture capture;
        handler.setSpeed(-1.0f);
        handler.setSpeed(NAN);
        handler.SetCameraDamping(-5.0f);
        handler.setAltitudeRange(NAN, 100.0f);
        QCOMPARE(handler.GetSpeed(), 250.0f);
        QCOMPARE(handler.GetCameraDamping(), 1.0e12f);
        QCOMPARE(handler.GetCamera()->GetPosition().z, 800.0f);
        const std::string log = LogCapture::Text();
        QCOMPARE(int(std::count(log.begin(), log.end(), '\n')), 4);
        QVERIFY2(log.find("warning B0001: Camera speed ignored") != std::string::npos, log.c_str());
    }
};

AEROCHRON_CPU_TEST_MAIN(MouseHandlerTest)
#include "test_cpu_mousehandler.moc"
