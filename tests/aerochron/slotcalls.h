#pragma once
// Counts the slot calls that Qt makes through signal connections, by receiver and slot signature, while
// an object of this class lives (one at a time). It sees calls made through connections, including those
// of the form's connection by name, not direct calls of the functions.
#include <QByteArray>
#include <QObject>

namespace aerochron::test
{
class SlotCalls
{
  public:
    SlotCalls();
    ~SlotCalls();
    SlotCalls(const SlotCalls&) = delete;
    SlotCalls& operator=(const SlotCalls&) = delete;

    // Calls of the slot with this normalised signature (for example "on_actionPlay_toggled()") on this
    // receiver since construction or the last Clear.
    int Count(const QObject* receiver, const char* signature) const;
    void Clear();
};
} // namespace aerochron::test
