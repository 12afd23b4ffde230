/*
 * Keeps controls and data in step in both directions. UpdateControlsFromData calls each value's
 * reader and sets its control; the other way, a control's signal reaches UserChanged, which calls
 * the writer and then reloads all controls. The refreshing flag separates the two: without it,
 * setting a control could come back as a user's edit. The gesture flags, shared by all sliders,
 * group the changes of one drag under a single storeForUndo. Handlers address a value by its
 * position in one vector, which grows only through AddValue.
 */
#include "propertyeditwidget.h"

#include "platform/qtwidgets/qintslideredit.h"
#include "platform/qtwidgets/qslideredit.h"
#include "skytimelinewidget.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QSettings>
#include <QVBoxLayout>

PropertyEditWidget::PropertyEditWidget(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    filter = new QLineEdit(this);
    filter->setObjectName("filter");
    filter->setPlaceholderText(tr("Filter"));
    filter->setClearButtonEnabled(true);
    layout->addWidget(filter);
    valueLayout = new QVBoxLayout;
    valueLayout->setSpacing(1);
    layout->addLayout(valueLayout);
    extraLayout = new QVBoxLayout;
    layout->addLayout(extraLayout);
    connect(filter, &QLineEdit::textChanged, this, [this] { ApplyFilter(); });
}

PropertyEditWidget::~PropertyEditWidget() = default;

QString PropertyEditWidget::TitleOf(const QString& name)
{
    QString title;
    for (int i = 0; i < name.size(); ++i)
    {
        const QChar c = name[i];
        if (c == '_' || c == '.')
        {
            title += ' ';
            continue;
        }
        // A break comes only where a capital follows a small letter or digit, so a run of capitals
        // stays together. "radiusKm" gives "Radius Km", and "start_time" gives "Start time".
        const bool wordStart = i > 0 && c.isUpper() && (name[i - 1].isLower() || name[i - 1].isDigit());
        if (wordStart)
            title += ' ';
        title += c;
    }
    if (!title.isEmpty())
        title[0] = title[0].toUpper();
    return title;
}

PropertyEditWidget::Range PropertyEditWidget::RangeFor(const QString& name, Kind kind, const std::vector<Hint>& hints)
{
    // The first match wins; kind matters only for a name with no hint.
    for (const Hint& h : hints)
        if (name.compare(QLatin1String(h.name), Qt::CaseInsensitive) == 0)
            return Range{h.minimum, h.maximum, h.logarithmic, h.powerOfTwo, {}};
    if (kind == Kind::Int)
        return Range{0.0, 100.0, false, false, {}};
    return Range{};
}

void PropertyEditWidget::AddValue(const QString& name, Kind kind, const Range& range, const QString& help,
                                  Reader read, Writer write)
{
    // The handlers capture the index, not a reference, because the vector may move its elements as
    // it grows. The index equals the position that push_back fills below.
    const size_t index = values.size();
    QWidget* widget = nullptr;
    if (kind == Kind::Bool)
    {
        auto* box = new QCheckBox(TitleOf(name), this);
        connect(box, &QCheckBox::toggled, this, [this, index](bool on) { UserChanged(index, QVariant(on)); });
        widget = box;
    }
    else
    {
        QSliderEditBase* edit;
        if (kind == Kind::Float)
        {
            auto* f = new QSliderEdit(this);
            f->setMinimum(range.minimum);
            f->setMaximum(range.maximum);
            f->setLogarithmic(range.logarithmic);
            edit = f;
        }
        else
        {
            auto* n = new QIntSliderEdit(this);
            n->setMinimum(int(range.minimum));
            n->setMaximum(int(range.maximum));
            n->setPowerOfTwo(range.powerOfTwo);
            n->setEnums(range.names);
            edit = n;
        }
        edit->setTitle(TitleOf(name));
        edit->setLabelWidth(kLabelWidth);
        connect(edit, &QSliderEditBase::sliderPressed, this, [this] {
            gestureOpen = true;
            gestureStored = false;
        });
        connect(edit, &QSliderEditBase::sliderReleased, this, [this] {
            gestureOpen = false;
            gestureStored = false;
        });
        // Connected after the range is set, so signals from the setup cannot reach UserChanged
        // before this value has its entry.
        connect(edit, &QSliderEditBase::valueChanged, this,
                [this, index](const QVariant& v) { UserChanged(index, v); });
        widget = edit;
    }
    widget->setObjectName(name);
    widget->setToolTip(help);
    widget->setWhatsThis(help);
    valueLayout->addWidget(widget);
    values.push_back({name, kind, widget, std::move(read), std::move(write)});
}

void PropertyEditWidget::AddSynonym(const QString& synonym, const QString& name) { synonyms.emplace_back(synonym, name); }

QWidget* PropertyEditWidget::control(const QString& name) const
{
    QString wanted = name;
    // Resolves one step only: a synonym of a synonym is not followed. If a synonym is listed
    // twice, the last entry counts.
    for (const auto& [synonym, of] : synonyms)
        if (synonym.compare(name, Qt::CaseInsensitive) == 0)
            wanted = of;
    for (const Value& v : values)
        if (v.name.compare(wanted, Qt::CaseInsensitive) == 0)
            return v.control;
    return nullptr;
}

QStringList PropertyEditWidget::valueNames() const
{
    QStringList names;
    for (const Value& v : values)
        names << v.name;
    return names;
}

void PropertyEditWidget::SetSkyTimelineWidget(SkyTimelineWidget* t)
{
    // Otherwise selections in the old time line would go on reloading these controls.
    if (selectionConnection)
        disconnect(selectionConnection);
    timeline = t;
    if (t)
        selectionConnection =
            connect(t, &SkyTimelineWidget::selectionChanged, this, &PropertyEditWidget::UpdateControlsFromData);
    TimelineChanged();
    UpdateControlsFromData();
}

void PropertyEditWidget::UpdateControlsFromData()
{
    refreshing = true;
    const bool enabled = HasTarget();
    for (Value& v : values)
    {
        v.control->setEnabled(enabled);
        if (!enabled)
            continue;
        // An invalid variant means there is no value to show, and the control keeps its last one.
        const QVariant value = v.read();
        if (!value.isValid())
            continue;
        if (v.kind == Kind::Bool)
            static_cast<QCheckBox*>(v.control)->setChecked(value.toBool());
        else
            v.control->setProperty("value", value);
    }
    refreshing = false;
}

void PropertyEditWidget::UserChanged(size_t index, const QVariant& value)
{
    if (refreshing || !HasTarget())
        return;
    // In a drag, the press sets gestureOpen and clears gestureStored; the first change emits and
    // sets gestureStored, the second finds both set and skips; the release clears both. Outside a
    // drag gestureStored stays false, so each change emits.
    if (!(gestureOpen && gestureStored))
    {
        emit storeForUndo();
        gestureStored = gestureOpen;
    }
    // Listeners of storeForUndo must have taken their copy by now, as this overwrites the old
    // data.
    values[index].write(value);
    emit propertiesChanged();
    emit repaint3DView();
    // Runs before the reload, so data changed here shows at once.
    AfterEdit();
    // Other names of the same data (another unit, a clamped value) show the result.
    UpdateControlsFromData();
}

void PropertyEditWidget::ApplyFilter()
{
    const QString text = filter->text().trimmed();
    for (Value& v : values)
    {
        // "start_" finds start_time by its name, and "start t" finds it by its title.
        const bool shown = text.isEmpty() || v.name.contains(text, Qt::CaseInsensitive) ||
                           TitleOf(v.name).contains(text, Qt::CaseInsensitive);
        v.control->setVisible(shown);
    }
}

QString PropertyEditWidget::filterText() const { return filter->text(); }

void PropertyEditWidget::setFilterText(const QString& text) { filter->setText(text); }

void PropertyEditWidget::readSettings(QSettings& settings)
{
    // Setting the text fires textChanged when it differs, so ApplyFilter hides controls just as it
    // does for typing.
    setFilterText(settings.value(settingsPrefix + "Filter", QString()).toString());
}

void PropertyEditWidget::writeSettings(QSettings& settings) const
{
    settings.setValue(settingsPrefix + "Filter", filterText());
}
