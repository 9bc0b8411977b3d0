/*
 * Carries values between page controls and host parameters in both directions. A control's change
 * arrives through its relay's listener callback and goes to a GestureAttachment, which wraps it in
 * a host change gesture and an undo transaction before setting the parameter. Parameter changes
 * come back through the ParameterWatch callback, which writes them to the relay. On construction,
 * and again when the page asks, each attachment first emits the parameter's properties and then
 * its current value. GestureAttachment takes and returns plain values, so an attachment whose
 * relay holds normalised ones converts at its own edge.
 */
#include "editor/webview/WebParameterAttachments.h"

#include "editor/webview/Json.h"

namespace ovweb
{
namespace
{
    juce::DynamicObject::Ptr propertiesEvent (const juce::RangedAudioParameter& parameter)
    {
        juce::DynamicObject::Ptr object = new juce::DynamicObject();
        object->setProperty ("eventType", "propertiesChanged");
        object->setProperty ("name", parameter.getName (100));
        object->setProperty ("parameterIndex", parameter.getParameterIndex());
        return object;
    }
} // namespace

// The watch is initialised last because it registers with the parameter at once; being the last
// member, it also stops listening before the others are destroyed.
GestureAttachment::GestureAttachment (juce::RangedAudioParameter& p,
                                      std::function<void (float)> onParameterChanged,
                                      juce::UndoManager* um,
                                      FlushHook hook)
    : parameter (p), undoManager (um), flushHook (std::move (hook)), watch (p, std::move (onParameterChanged))
{
}

void GestureAttachment::flush() const
{
    if (flushHook)
        flushHook();
}

bool GestureAttachment::changes (float plainValue) const
{
    // Compared in normalised form, where convertTo0to1 has also snapped the value to a legal step:
    // with an interval of 0.5, a drag from 2.0 to 2.1 counts as no change.
    return parameter.getValue() != parameter.convertTo0to1 (plainValue);
}

// Does not flush, so callers must do that first, or values still pending would land in the new
// transaction. Without an undo manager the host still gets its gesture.
void GestureAttachment::startGesture()
{
    if (undoManager != nullptr)
        undoManager->beginNewTransaction();
    parameter.beginChangeGesture();
}

void GestureAttachment::beginGesture()
{
    flush();
    startGesture();
}

void GestureAttachment::setValueAsPartOfGesture (float plainValue)
{
    // Called between beginGesture and endGesture; opens no transaction of its own, so a whole drag
    // undoes as one step.
    if (changes (plainValue))
        parameter.setValueNotifyingHost (parameter.convertTo0to1 (plainValue));
}

void GestureAttachment::endGesture()
{
    parameter.endChangeGesture();
    flush();
}

void GestureAttachment::setValueAsCompleteGesture (float plainValue)
{
    flush();
    // Tested after the flush. An unchanged value opens neither a gesture nor a transaction, which
    // would otherwise leave the host an empty edit.
    if (changes (plainValue))
    {
        startGesture();
        parameter.setValueNotifyingHost (parameter.convertTo0to1 (plainValue));
        parameter.endChangeGesture();
    }
    // Pushes the value just set into the transaction opened above, before anything else can begin
    // another.
    flush();
}

//==============================================================================
WebSliderParameterAttachment::WebSliderParameterAttachment (juce::RangedAudioParameter& p,
                                                            WebSliderRelay& r,
                                                            juce::UndoManager* undoManager,
                                                            FlushHook hook)
    : parameter (p), relay (r), attachment (
                                    p,
                                    [this] (float v)
                                    { relay.setValue (v); },
                                    undoManager,
                                    std::move (hook))
{
    sendInitialUpdate();
    relay.addListener (this);
}

WebSliderParameterAttachment::~WebSliderParameterAttachment()
{
    // Must come before the members go, as the relay's callbacks use the attachment.
    relay.removeListener (this);
}

void WebSliderParameterAttachment::sendInitialUpdate()
{
    const auto& range = parameter.getNormalisableRange();
    auto object = propertiesEvent (parameter);
    object->setProperty ("start", Json::decimal (range.start));
    object->setProperty ("end", Json::decimal (range.end));
    object->setProperty ("skew", Json::decimal (range.skew));
    object->setProperty ("label", parameter.getLabel());
    // Counts both ends of the range: 0 to 10 with an interval of 0.5 gives 20 + 1 = 21. An
    // interval of 0 means a continuous range, which also avoids dividing by zero.
    object->setProperty ("numSteps", range.interval > 0.0f ? (int) ((range.end - range.start) / range.interval) + 1 : juce::AudioProcessor::getDefaultNumParameterSteps());
    object->setProperty ("interval", Json::decimal (range.interval));
    relay.emitEvent (juce::var (object.get()));
    attachment.sendInitialUpdate();
}

void WebSliderParameterAttachment::sliderValueChanged (WebSliderRelay*)
{
    // The slider relay holds plain values, so no conversion is needed here.
    attachment.setValueAsPartOfGesture (relay.getValue());
}

void WebSliderParameterAttachment::sliderDragStarted (WebSliderRelay*)
{
    attachment.beginGesture();
}

void WebSliderParameterAttachment::sliderDragEnded (WebSliderRelay*)
{
    attachment.endGesture();
}

//==============================================================================
WebToggleButtonParameterAttachment::WebToggleButtonParameterAttachment (juce::RangedAudioParameter& p,
                                                                        WebToggleButtonRelay& r,
                                                                        juce::UndoManager* undoManager,
                                                                        FlushHook hook)
    : parameter (p), relay (r), attachment (
                                    p,
                                    [this] (float v)
                                    { relay.setToggleState (v >= 0.5f); },
                                    undoManager,
                                    std::move (hook))
{
    sendInitialUpdate();
    relay.addListener (this);
}

WebToggleButtonParameterAttachment::~WebToggleButtonParameterAttachment()
{
    relay.removeListener (this);
}

void WebToggleButtonParameterAttachment::sendInitialUpdate()
{
    relay.emitEvent (juce::var (propertiesEvent (parameter).get()));
    attachment.sendInitialUpdate();
}

void WebToggleButtonParameterAttachment::toggleStateChanged (bool newState)
{
    // A toggle has no drag to bracket it, so each change is a complete gesture.
    attachment.setValueAsCompleteGesture (newState ? 1.0f : 0.0f);
}

//==============================================================================
WebComboBoxParameterAttachment::WebComboBoxParameterAttachment (juce::RangedAudioParameter& p,
                                                                WebComboBoxRelay& r,
                                                                juce::UndoManager* undoManager,
                                                                FlushHook hook)
    : parameter (p), relay (r), attachment (
                                    p,
                                    [this] (float v)
                                    { relay.setValue (parameter.convertTo0to1 (v)); },
                                    undoManager,
                                    std::move (hook))
{
    sendInitialUpdate();
    relay.addListener (this);
}

WebComboBoxParameterAttachment::~WebComboBoxParameterAttachment()
{
    relay.removeListener (this);
}

// The relay's value is normalised while the watch reports plain values: with five choices, index 2
// is sent as 2 / 4 = 0.5, and 0.5 from the page becomes index 2 again in valueChanged.
void WebComboBoxParameterAttachment::sendInitialUpdate()
{
    auto object = propertiesEvent (parameter);
    const auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&parameter);
    juce::Array<juce::var> choices;
    // A choice parameter supplies its own list; any other parameter is asked for the text of its
    // values.
    for (const auto& c : choice != nullptr ? choice->choices : parameter.getAllValueStrings())
        choices.add (c);
    object->setProperty ("choices", choices);
    relay.emitEvent (juce::var (object.get()));
    attachment.sendInitialUpdate();
}

void WebComboBoxParameterAttachment::valueChanged (float normalisedValue)
{
    attachment.setValueAsCompleteGesture (parameter.convertFrom0to1 (normalisedValue));
}
} // namespace ovweb
