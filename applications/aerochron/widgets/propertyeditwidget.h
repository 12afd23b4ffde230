#pragma once
// The base of the property editors: one control per value (a float slider edit, an int slider edit or a
// check box), made from a list the library hands out, above them a filter field, and the rules by which
// an edit is announced.
//
// A derived editor adds its values with AddValue, giving for each how to read it (from the first of the
// things it edits) and how to write it (to every one of them), and says whether there is anything to edit
// (HasTarget). It follows the time line given by SetSkyTimelineWidget: a change of the time line's
// selection reloads the controls.
//
// Announcements. A user's edit emits storeForUndo before the data change, once per gesture: one press of
// a slider's handle to its release is one gesture, and so is a step of the slider by key or click, a typed
// value, the default button and a click on a check box. After the change it emits propertiesChanged and
// repaint3DView. UpdateControlsFromData, SetSkyTimelineWidget and a change of selection emit neither.
//
// Settings: the filter text, under "<prefix>Filter" in the open group (readSettings, writeSettings).
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <vector>

class QCheckBox;
class QLineEdit;
class QSettings;
class QVBoxLayout;
class SkyTimelineWidget;

class PropertyEditWidget : public QWidget
{
    Q_OBJECT

public:
    // The kind of control of a value.
    enum class Kind
    {
        Float,
        Int,
        Bool
    };
    // How a value is edited: its range on the slider (floats and ints), a logarithmic scale (floats),
    // powers of two and names of the values (ints).
    struct Range
    {
        double minimum = 0.0;
        double maximum = 1.0;
        bool logarithmic = false;
        bool powerOfTwo = false;
        QStringList names;
    };
    // A range for a value by name; names without one get [0, 1] (floats) or [0, 100] (ints).
    struct Hint
    {
        const char* name;
        double minimum;
        double maximum;
        bool logarithmic = false;
        bool powerOfTwo = false;
    };
    static Range RangeFor(const QString& name, Kind kind, const std::vector<Hint>& hints);
    // The title label's width of every slider edit.
    static constexpr int kLabelWidth = 170;

    explicit PropertyEditWidget(QWidget* parent = nullptr);
    ~PropertyEditWidget() override;

    void SetSkyTimelineWidget(SkyTimelineWidget* timeline);
    SkyTimelineWidget* GetSkyTimelineWidget() const { return timeline; }

    // The control of a value by its name (without regard to case; a synonym gives the control of the name
    // it stands for), or null.
    QWidget* control(const QString& name) const;
    // The names of the values, in the order of their controls.
    QStringList valueNames() const;

    void readSettings(QSettings& settings);
    void writeSettings(QSettings& settings) const;
    QString filterText() const;
    void setFilterText(const QString& text);

    // A name written for people: "seaLevelTemperatureK" gives "Sea Level Temperature K".
    static QString TitleOf(const QString& name);

public slots:
    // Reloads every control from the data; disables them when there is nothing to edit. Emits nothing.
    void UpdateControlsFromData();

signals:
    void storeForUndo();
    void propertiesChanged();
    void repaint3DView();

protected:
    using Reader = std::function<QVariant()>;
    using Writer = std::function<void(const QVariant&)>;

    // Adds a value's control; `help` becomes its tool tip and what's-this text.
    void AddValue(const QString& name, Kind kind, const Range& range, const QString& help, Reader read, Writer write);
    // Makes `synonym` find the control of `name`.
    void AddSynonym(const QString& synonym, const QString& name);
    // Where a derived editor puts widgets of its own, below the values.
    QVBoxLayout* ExtraLayout() const { return extraLayout; }
    // The prefix of the settings keys.
    void SetSettingsPrefix(const QString& prefix) { settingsPrefix = prefix; }

    virtual bool HasTarget() const = 0;
    // Runs after every edit, after propertiesChanged.
    virtual void AfterEdit() {}
    // Runs when the time line changes, before the controls reload.
    virtual void TimelineChanged() {}

    QPointer<SkyTimelineWidget> timeline;

private:
    struct Value
    {
        QString name;
        Kind kind;
        QWidget* control;
        Reader read;
        Writer write;
    };
    void UserChanged(size_t index, const QVariant& value);
    void ApplyFilter();

    std::vector<Value> values;
    std::vector<std::pair<QString, QString>> synonyms;
    QVBoxLayout* valueLayout = nullptr;
    QVBoxLayout* extraLayout = nullptr;
    QLineEdit* filter = nullptr;
    QString settingsPrefix;
    bool refreshing = false;
    bool gestureOpen = false;
    bool gestureStored = false;
    QMetaObject::Connection selectionConnection;
};
