#pragma once

#include "editor/EditorConstrainer.h"
#include "editor/webview/WebParameterAttachments.h"
#include "editor/webview/WebView.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class OrvaneProcessor;

// The editor window: the page in a web view, one relay and attachment per parameter, the size
// rules of the 1280 x 760 design surface and the timer that sends the page its frames.
class OrvaneEditor : public juce::AudioProcessorEditor,
                     private juce::Timer
{
public:
    explicit OrvaneEditor (OrvaneProcessor&);
    ~OrvaneEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // A host's content scale: sizes stay in the editor's own pixels, the display is measured in them.
    void setScaleFactor (float newScale) override;

    void updateSizeLimit();
    int computeSizeLimit() const;
    int computeBaseWidth() const;

    juce::var makeStatus() const;

    // Optional hooks for an embedding that wants the page's self-test report and log lines.
    std::function<void (const juce::var&)> selfTestReportHandler;
    std::function<void (const juce::String&)> logHandler;

    static constexpr juce::uint32 backgroundColour = 0xff0a0e12;

private:
    void timerCallback() override;
    ovweb::Options buildOptions();
    void createRelays();
    void takeSize (int width);
    double hostScale() const;
    juce::var getSizes();
    int setZoom (juce::int64 percent);
    double getZoom() const;
    std::optional<int> storedWidth() const;
    static void writeSelfTestReport (const juce::var& report);

    int sizeLimit = 2560;
    int ticksToLimitCheck = 0;
    ov::EditorConstrainer constrainer;
    int laidOutWidth = 0;
    std::optional<double> rescaledFrom;
    OrvaneProcessor& processorRef;
    std::vector<std::unique_ptr<ovweb::WebSliderRelay>> sliderRelays;
    std::vector<std::unique_ptr<ovweb::WebToggleButtonRelay>> toggleRelays;
    std::vector<std::unique_ptr<ovweb::WebComboBoxRelay>> comboRelays;
    std::vector<std::unique_ptr<ovweb::WebSliderParameterAttachment>> sliderAttachments;
    std::vector<std::unique_ptr<ovweb::WebToggleButtonParameterAttachment>> toggleAttachments;
    std::vector<std::unique_ptr<ovweb::WebComboBoxParameterAttachment>> comboAttachments;
    juce::StringArray sliderIds, toggleIds, comboIds;
    std::unique_ptr<ovweb::WebView> webView;
    int frameCounter = 0;
    bool selfTest = false;
    bool ready = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvaneEditor)
};
