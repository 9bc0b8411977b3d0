#pragma once

#include <atomic>
#include <juce_data_structures/juce_data_structures.h>

// The undoable change of the active A/B slot. It changes only the slot index: the parameter
// changes of a switch are recorded beside it in the same undo step.
class ABSwitchAction : public juce::UndoableAction
{
public:
    ABSwitchAction (std::atomic<int>* activeSlot, int newSlotIndex, int oldSlotIndex)
        : activeSlotRef (activeSlot), newSlot (newSlotIndex), oldSlot (oldSlotIndex)
    {
    }

    bool perform() override
    {
        activeSlotRef->exchange (newSlot);
        return true;
    }

    bool undo() override
    {
        activeSlotRef->exchange (oldSlot);
        return true;
    }

private:
    std::atomic<int>* activeSlotRef;
    int newSlot;
    int oldSlot;
};
