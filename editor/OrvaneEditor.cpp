#include "editor/OrvaneEditor.h"

#include "editor/EditorSizing.h"
#include "editor/FramePublisher.h"
#include "plugin/OrvaneProcessor.h"

#include <utility>

namespace size = ov::editorSize;

namespace
{
// The display's user area in the pixels of a component shown at the given scale.
std::optional<size::Area> userAreaOf (const juce::Displays::Display* display, float scale)
{
    if (display == nullptr)
        return std::nullopt;
    const auto area = display->userArea.toFloat() / scale;
    return size::Area { (int) area.getWidth(), (int) area.getHeight() };
}

// The display holding most of the area; a later display wins a tie, so with no overlap
// at all the last one is taken.
const juce::Displays::Display* displayFor (juce::Rectangle<int> screenBounds)
{
    const auto& displays = juce::Desktop::getInstance().getDisplays().displays;
    const juce::Displays::Display* best = nullptr;
    // Starting below zero lets a display with no overlap be taken, so null comes back only when
    // the display list is empty.
    juce::int64 bestArea = -1;
    for (const auto& d : displays)
    {
        const auto overlap = d.totalArea.getIntersection (screenBounds);
        // The cast comes before the multiplication, so the product is computed in 64 bits.
        const auto area = (juce::int64) overlap.getWidth() * overlap.getHeight();
        if (area >= bestArea)
        {
            best = &d;
            bestArea = area;
        }
    }
    return best;
}
} // namespace

OrvaneEditor::OrvaneEditor (OrvaneProcessor& p)
    : juce::AudioProcessorEditor (p), processorRef (p)
{
    selfTest = juce::SystemStats::getEnvironmentVariable ("VELMORA_SELFTEST", {}).isNotEmpty();

    createRelays();

    webView = std::make_unique<ovweb::WebView> (buildOptions());
    webView->onPageZoomChanged = [this]
    { webView->evaluateJavascript ("window.velmoraZoom && window.velmoraZoom(" + juce::String (getZoom(), 12) + ")"); };
    addAndMakeVisible (*webView);
    webView->goToURL (ovweb::WebView::getResourceProviderRoot());

    sizeLimit = computeSizeLimit();
    constrainer.setWidthLimit (sizeLimit);
    setConstrainer (&constrainer);
    setResizable (true, true);

    const int width = size::clampStoredWidth (storedWidth().value_or (computeBaseWidth()), sizeLimit);
    setSize (width, size::heightFor (width));

    ready = true;
    startTimer (33);
}

std::optional<int> OrvaneEditor::storedWidth() const
{
    const auto stored = processorRef.getUiProperty ("editorWidth", {});
    if (stored.isVoid())
        return std::nullopt;
    return stored.toString().getIntValue();
}

void OrvaneEditor::setScaleFactor (float newScale)
{
    const auto previousScale = hostScale();
    juce::AudioProcessorEditor::setScaleFactor (newScale);
    // Once this returns the VST3 wrapper gives back its window's size divided by the old scale,
    // rounding and all: a window a pixel taller than 646 x 2 came back as 1088 x 647 at 1, which
    // is no drag of the height.
    const juce::ScopeGuard windowAtOldScale { [&]
                                              { rescaledFrom = previousScale; } };

    if (storedWidth())
        return updateSizeLimit();

    // A window whose size nobody chose opens at the base width of the display seen at this
    // scale, which is no choice to remember. Later: the VST3 wrapper puts back the size it had
    // before the scale once this returns.
    juce::MessageManager::callAsync ([editor = juce::Component::SafePointer<OrvaneEditor> (this)]
                                     {
        if (editor == nullptr || editor->storedWidth())
            return;
        const juce::ScopedValueSetter<bool> notChosen (editor->ready, false);
        editor->updateSizeLimit();
        editor->takeSize (size::clampStoredWidth (editor->computeBaseWidth(), editor->sizeLimit)); });
}

OrvaneEditor::~OrvaneEditor()
{
    // The Timer base is destroyed after the members, so without this call a tick could still reach
    // them. The members then go in reverse order of declaration: the web view first, then the
    // attachments, then the relays they refer to.
    stopTimer();
}

void OrvaneEditor::createRelays()
{
    auto& undo = processorRef.undoManager;
    // Values the parameter state has not yet written into its tree join the gesture that made them.
    auto flush = [this]
    { processorRef.parameters.copyState(); };

    for (auto* parameter : processorRef.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr)
            continue;

        const auto id = ranged->getParameterID();
        if (dynamic_cast<juce::AudioParameterBool*> (ranged) != nullptr)
        {
            toggleRelays.push_back (std::make_unique<ovweb::WebToggleButtonRelay> (id));
            toggleAttachments.push_back (std::make_unique<ovweb::WebToggleButtonParameterAttachment> (*ranged, *toggleRelays.back(), &undo, flush));
            toggleIds.add (id);
        }
        else if (dynamic_cast<juce::AudioParameterChoice*> (ranged) != nullptr)
        {
            comboRelays.push_back (std::make_unique<ovweb::WebComboBoxRelay> (id));
            comboAttachments.push_back (std::make_unique<ovweb::WebComboBoxParameterAttachment> (*ranged, *comboRelays.back(), &undo, flush));
            comboIds.add (id);
        }
        else
        {
            sliderRelays.push_back (std::make_unique<ovweb::WebSliderRelay> (id));
            sliderAttachments.push_back (std::make_unique<ovweb::WebSliderParameterAttachment> (*ranged, *sliderRelays.back(), &undo, flush));
            sliderIds.add (id);
        }
    }
}

void OrvaneEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (backgroundColour));
}

void OrvaneEditor::takeSize (int width)
{
    setBounds (getX(), getY(), width, size::heightFor (width));
}

double OrvaneEditor::hostScale() const
{
    return std::sqrt (std::abs (getTransform().getDeterminant()));
}

void OrvaneEditor::resized()
{
    // Just after a rescale the window may still have the size it had at the old scale.
    const auto oldScale = std::exchange (rescaledFrom, std::nullopt);
    const auto roundedAt = [this] (double scale)
    {
        const auto* window = getParentComponent();
        return window != nullptr && laidOutWidth > 0
               && size::isWindowRounding ({ laidOutWidth, size::heightFor (laidOutWidth) }, { getWidth(), getHeight() }, { window->getWidth(), window->getHeight() }, scale);
    };
    if (roundedAt (hostScale()) || (oldScale && roundedAt (*oldScale)))
    {
        takeSize (laidOutWidth);
        return;
    }

    // A host may size the window freely: it goes back to the design aspect and the limit at once,
    // from the height when only the height changed.
    const auto fitted = size::constrain ({ getWidth(), getHeight() }, getWidth() == laidOutWidth, sizeLimit);
    if (fitted.width != getWidth() || fitted.height != getHeight())
    {
        takeSize (fitted.width);
        return;
    }
    laidOutWidth = getWidth();

    if (webView != nullptr)
        webView->setBounds (getLocalBounds());

    if (ready)
        processorRef.setUiProperty ("editorWidth", getWidth());
}

int OrvaneEditor::computeSizeLimit() const
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto* display = isShowing() ? displayFor (getScreenBounds()) : displays.getPrimaryDisplay();
    return size::limitFor (userAreaOf (display, getApproximateScaleFactorForComponent (this)));
}

int OrvaneEditor::computeBaseWidth() const
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    return size::baseWidthFor (userAreaOf (display, getApproximateScaleFactorForComponent (this)));
}

void OrvaneEditor::updateSizeLimit()
{
    const int limit = computeSizeLimit();
    if (limit == sizeLimit)
        return;

    sizeLimit = limit;
    constrainer.setWidthLimit (limit);
    if (sizeLimit < getWidth())
        takeSize (sizeLimit);
}

void OrvaneEditor::timerCallback()
{
    if (webView == nullptr)
        return;

    if (--ticksToLimitCheck <= 0)
    {
        ticksToLimitCheck = 30;
        updateSizeLimit();
    }

    // Nothing is built for a page nobody can see; once seen again it gets this tick's frame and
    // the status at once.
    const bool wasSeen = webView->isPageSeen();
    if (! webView->updatePageSeen())
        return ov::framePublisher::skipFrame (processorRef.meters);

    webView->emitEventIfBrowserIsVisible ("analyser", ov::framePublisher::makeAnalyserFrame (processorRef.uiFeed, processorRef.meters));

    frameCounter = (frameCounter + 1) % 8;
    if (frameCounter == 0 || ! wasSeen)
        webView->emitEventIfBrowserIsVisible ("status", makeStatus());
}

juce::var OrvaneEditor::makeStatus() const
{
    return ov::framePublisher::makeStatus (processorRef);
}
