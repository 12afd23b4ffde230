/*
 * Registers a slot-begin hook with Qt and appends the receiver and slot signature of each call it
 * reports to one file-wide list, which Count then searches. The hook is in place from construction
 * to destruction; the constructor empties the list first, so counts start at zero.
 */
#include "slotcalls.h"

#include <QMetaMethod>
#include <QVector>
#include <utility>

// Qt's hooks for signal and slot calls (the ones its test library uses for its verbose signal output).
struct QSignalSpyCallbackSet
{
    typedef void (*BeginCallback)(QObject* caller, int signalOrMethodIndex, void** argv);
    typedef void (*EndCallback)(QObject* caller, int signalOrMethodIndex);
    BeginCallback signal_begin_callback, slot_begin_callback;
    EndCallback signal_end_callback, slot_end_callback;
};
Q_CORE_EXPORT void qt_register_signal_spy_callbacks(QSignalSpyCallbackSet* callbackSet);

namespace aerochron::test
{
namespace
{
QVector<std::pair<const QObject*, QByteArray>> calls;

void SlotBegin(QObject* receiver, int index, void**)
{
    if (!receiver || index < 0 || index >= receiver->metaObject()->methodCount())
        return;
    calls.append({receiver, receiver->metaObject()->method(index).methodSignature()});
}

// Registration takes a pointer, so this set and the empty one have static storage; only the
// slot-begin member is filled.
QSignalSpyCallbackSet hooks{nullptr, &SlotBegin, nullptr, nullptr};
QSignalSpyCallbackSet none{nullptr, nullptr, nullptr, nullptr};
} // namespace

SlotCalls::SlotCalls()
{
    calls.clear();
    qt_register_signal_spy_callbacks(&hooks);
}

SlotCalls::~SlotCalls()
{
    qt_register_signal_spy_callbacks(&none);
}

int SlotCalls::Count(const QObject* receiver, const char* signature) const
{
    // Normalising lets the caller write "f( int )" and still match the stored "f(int)".
    const QByteArray wanted = QMetaObject::normalizedSignature(signature);
    int count = 0;
    for (const auto& call : calls)
        count += call.first == receiver && call.second == wanted;
    return count;
}

void SlotCalls::Clear()
{
    calls.clear();
}
} // namespace aerochron::test
