// velmora-render: renders audio through a VST3 plug-in as a host would, offline.
//   velmora-render [in.wav] out.wav [--set id=value ...] [--rate R] [--block N] [--plugin path.vst3 | --lv2 URI]
// Without an input it renders a built-in signal. --lv2 renders through an installed LV2 plug-in
// instead, to compare its cost with ours. The output is aligned with the input:
// the plug-in's latency is rendered past and dropped.
#include "BandLevels.h"
#include "PluginHost.h"
#include "TestSignal.h"
#include <juce_audio_formats/juce_audio_formats.h>

#include <ctime>

namespace
{
// Used both to make the signal and to describe it in the report.
constexpr double builtInSeconds = 10.0;

struct Options
{
    juce::File input, output;
    juce::StringPairArray settings;
    juce::StringArray settingOrder;
    double rate = 48000.0;
    // Tells a rate the user asked for from the default, so that an input file at 44100 Hz is not
    // refused over a 48000 nobody typed.
    bool rateGiven = false;
    int block = 512;
    juce::File plugin = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3/VELMORA.vst3");
    // When not empty, this takes precedence over plugin.
    juce::String lv2Uri;
};

// Returns the exit code, so callers can report and leave in one statement.
int fail (const juce::String& message)
{
    std::cerr << "velmora-render: " << message << "\n";
    return 1;
}

const char* usage = "usage: velmora-render [in.wav] out.wav [--set id=value ...] [--rate R] [--block N] [--plugin path.vst3 | --lv2 URI]";

// Fills options from the arguments. On false, error holds the message and options may be half
// filled, so it must not be used.
bool parse (const juce::StringArray& args, Options& options, juce::String& error)
{
    juce::StringArray files;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        const auto needsValue = arg == "--set" || arg == "--rate" || arg == "--block" || arg == "--plugin" || arg == "--lv2";

        // Checked once here, so each args[++i] below stays in range. The next argument is taken as
        // the value even if it starts with "--".
        if (needsValue && i + 1 >= args.size())
        {
            error = arg + " needs a value";
            return false;
        }

        if (arg == "--set")
        {
            const auto pair = args[++i];
            // Splits at the first "=", so "a=b=c" gives the id "a" and the value "b=c". An empty
            // value is accepted here.
            const auto id = pair.upToFirstOccurrenceOf ("=", false, false).trim();
            if (! pair.contains ("=") || id.isEmpty())
            {
                error = "--set takes id=value, not " + pair;
                return false;
            }
            // A repeated id keeps its first place but takes its last value: a=1, b=2, a=3 is
            // applied as a=3, then b=2.
            options.settings.set (id, pair.fromFirstOccurrenceOf ("=", false, false));
            options.settingOrder.addIfNotAlreadyThere (id);
        }
        else if (arg == "--rate")
        {
            options.rate = args[++i].getDoubleValue();
            options.rateGiven = true;
            // Written as a negated range so that NaN fails too. Text that is no number reads as 0
            // and is refused.
            if (! (options.rate >= 8000.0 && options.rate <= 384000.0))
            {
                error = "--rate must lie between 8000 and 384000";
                return false;
            }
        }
        else if (arg == "--block")
        {
            options.block = args[++i].getIntValue();
            if (options.block < 1 || options.block > 65536)
            {
                error = "--block must lie between 1 and 65536";
                return false;
            }
        }
        else if (arg == "--plugin")
        {
            // A relative path is resolved against the working directory; an absolute one is taken
            // as it is.
            options.plugin = juce::File::getCurrentWorkingDirectory().getChildFile (args[++i]);
        }
        else if (arg == "--lv2")
        {
            options.lv2Uri = args[++i];
        }
        else if (arg.startsWith ("--"))
        {
            error = "unknown option " + arg;
            return false;
        }
        else
        {
            files.add (arg);
        }
    }

    if (files.size() < 1 || files.size() > 2)
    {
        error = usage;
        return false;
    }

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    // The last name is the output. With a single name, input stays a default File, which readInput
    // takes as the request for the built-in signal.
    options.output = cwd.getChildFile (files[files.size() - 1]);
    if (files.size() == 2)
        options.input = cwd.getChildFile (files[0]);
    return true;
}

// Delivers the audio and the rate that the rest of the run uses, from the built-in signal or a WAV
// file. On false, error says why.
bool readInput (const Options& options, juce::AudioBuffer<float>& audio, double& rate, juce::String& description, juce::String& error)
{
    if (options.input == juce::File())
    {
        rate = options.rate;
        audio = host::makeTestSignal (rate, builtInSeconds);
        description = "built-in signal: " + juce::String (builtInSeconds, 1) + " s of pink noise with a resonant bump at 2.5 kHz";
        return true;
    }

    // JUCE's WAV reader takes a missing stream for an open one.
    auto stream = std::make_unique<juce::FileInputStream> (options.input);
    if (stream->failedToOpen())
    {
        error = "cannot read " + options.input.getFullPathName() + ": " + stream->getStatus().getErrorMessage();
        return false;
    }

    juce::WavAudioFormat wav;
    // The reader takes over the stream, and createReaderFor deletes it if the data is not WAV,
    // hence the release.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.release(), true));

    if (reader == nullptr)
    {
        error = "cannot read " + options.input.getFullPathName() + " as WAV";
        return false;
    }

    // The length is checked before it is narrowed to int below, since AudioBuffer counts its
    // samples in int.
    if (reader->numChannels < 1 || reader->numChannels > 2 || reader->lengthInSamples > std::numeric_limits<int>::max())
    {
        error = "the input must be mono or stereo and shorter than 2^31 samples";
        return false;
    }

    rate = reader->sampleRate;
    // A file's own rate is kept, without resampling. An explicit --rate may repeat it, to within
    // half a hertz, but not contradict it.
    if (options.rateGiven && std::abs (options.rate - rate) > 0.5)
    {
        error = "--rate sets the built-in signal's rate; the input runs at " + juce::String (rate);
        return false;
    }

    audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, (int) reader->lengthInSamples, 0, true, true);
    description = options.input.getFullPathName();
    return true;
}

bool writeOutput (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate)
{
    // JUCE opens an existing file for writing at its end, so without this the new WAV data would
    // follow the old.
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;

    juce::WavAudioFormat wav;
    // JUCE writes 32-bit WAV as floating point, so peaks above 0 dBFS are kept. The stream stays
    // ours until a writer exists; on failure the unique_ptr still frees it.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, (unsigned int) audio.getNumChannels(), 32, {}, 0));
    if (writer == nullptr)
        return false;

    stream.release(); // now owned by the writer
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

juce::String levelText (const host::Level& level)
{
    return "RMS " + juce::String (level.rmsDb, 1) + " dBFS, peak " + juce::String (level.peakDb, 1) + " dBFS";
}

// What the plug-in changed in each octave band over the second half, once it has settled.
juce::String tonalChangeText (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output, double rate)
{
    // Both buffers have the same length and are aligned, so one start index serves both.
    const int from = input.getNumSamples() / 2;
    const auto in = host::octaveLevelsDb (input, rate, from);
    const auto out = host::octaveLevelsDb (output, rate, from);
    juce::StringArray bands;
    for (size_t b = 0; b < in.size(); ++b)
    {
        // Levels and centres share an index. A band at 4000 Hz that goes from -20.0 to -18.5 dB
        // reads "4k +1.5". Bands at or below -150 dB in the input are left out, as a change from
        // near silence says nothing about tone.
        const auto hz = host::octaveCentres()[b];
        if (in[b] > -150.0)
            bands.add ((hz >= 1000 ? juce::String (hz / 1000, 0) + "k" : juce::String (hz, 0)) + " " + (out[b] >= in[b] ? "+" : "") + juce::String (out[b] - in[b], 1));
    }
    return bands.joinIntoString (", ") + " dB (octave bands, out - in, second half)";
}

// The calling thread's CPU time: unlike the wall clock it leaves out the time other processes
// take the core away, so a busy machine does not inflate the load.
double threadCpuSeconds()
{
    // Work that a plug-in hands to threads of its own is not counted here.
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

// Sums over the blocks of a render; the caller starts them at zero.
struct ProcessingTime
{
    double cpuSeconds = 0.0, wallSeconds = 0.0;
};

// Runs the whole input plus the latency through the plug-in, then drops the latency.
// time receives the time spent inside the plug-in.
juce::AudioBuffer<float> render (juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& input, int latency, int block, ProcessingTime& time)
{
    const auto channels = input.getNumChannels();
    // With 480000 input samples, a latency of 1000 and blocks of 512, total is 481000: 939 full
    // blocks and a last one of 232. Output sample 0 is then work sample 1000.
    const auto total = input.getNumSamples() + latency;
    juce::AudioBuffer<float> work (channels, total);
    // The samples after the input stay zero; this silence pushes the delayed end of the signal out
    // of the plug-in.
    work.clear();
    for (int ch = 0; ch < channels; ++ch)
        work.copyFrom (ch, 0, input, ch, 0, input.getNumSamples());

    juce::MidiBuffer midi;
    for (int start = 0; start < total; start += block)
    {
        const auto length = std::min (block, total - start);
        // Refers to work's own memory, so the plug-in overwrites its input in place and nothing is
        // copied back. The input buffer stays intact for the level comparison.
        juce::AudioBuffer<float> view (work.getArrayOfWritePointers(), channels, start, length);
        const auto before = juce::Time::getHighResolutionTicks();
        const auto cpuBefore = threadCpuSeconds();
        plugin.processBlock (view, midi);
        time.cpuSeconds += threadCpuSeconds() - cpuBefore;
        time.wallSeconds += juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - before);
    }

    juce::AudioBuffer<float> output (channels, input.getNumSamples());
    for (int ch = 0; ch < channels; ++ch)
        output.copyFrom (ch, 0, work, ch, latency, input.getNumSamples());
    return output;
}

// Reads, loads, configures, renders, writes and reports, in that order. The output file is not
// touched until rendering is done, so an earlier failure leaves an existing one as it was.
int run (const Options& options)
{
    juce::AudioBuffer<float> input;
    double rate = 0.0;
    juce::String inputDescription, error;

    if (! readInput (options, input, rate, inputDescription, error))
        return fail (error);

    const auto source = options.lv2Uri.isNotEmpty() ? options.lv2Uri : options.plugin.getFullPathName();
    auto loaded = options.lv2Uri.isNotEmpty() ? host::loadLv2 (options.lv2Uri, rate, options.block, error)
                                              : host::loadVst3 (options.plugin, rate, options.block, error);
    if (loaded.instance == nullptr)
        return fail ("cannot load " + source + ": " + error);

    auto& plugin = *loaded.instance;
    const auto channels = input.getNumChannels();
    // The layout is set before prepareToPlay, because a processor's buses are fixed while it is
    // prepared.
    if (! host::setChannelLayout (plugin, channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo()))
        return fail ("the plug-in refuses " + juce::String (channels) + " channel(s)");

    // Tells the plug-in that blocks are not tied to real time; set before preparation so that it
    // can take this into account there.
    plugin.setNonRealtime (true);

    juce::StringArray applied;
    for (const auto& id : options.settingOrder)
    {
        auto* parameter = host::findParameter (plugin, id);
        if (parameter == nullptr)
            return fail ("the plug-in has no parameter " + id);
        if (! host::setPlainValue (*parameter, options.settings[id]))
            return fail ("cannot set " + id + " to " + options.settings[id]);
        // Read back from the plug-in, so the report shows the value as the parameter holds it, not
        // the text typed.
        applied.add (id + "=" + parameter->getCurrentValueAsText());
    }

    // Parameter changes reach the processor with its first block: one silent block delivers
    // them, then a fresh preparation starts clean with the settings and latency they give.
    plugin.prepareToPlay (rate, options.block);
    juce::AudioBuffer<float> silence (channels, options.block);
    silence.clear();
    juce::MidiBuffer midi;
    plugin.processBlock (silence, midi);
    // Lets notifications queued by the silent block arrive before the second preparation.
    host::pumpMessages();
    plugin.releaseResources();
    plugin.prepareToPlay (rate, options.block);
    host::pumpMessages();

    // Read after the second preparation and its messages. A value from before the settings took
    // effect could differ, and render would then cut at the wrong sample.
    const auto latency = plugin.getLatencySamples();
    ProcessingTime time;
    const auto output = render (plugin, input, latency, options.block, time);
    // Counts the latency too, as that stretch was also processed: 480000 + 4800 samples at 48000
    // Hz are 10.1 s. The CPU load below is measured against this.
    const double audioSeconds = (input.getNumSamples() + latency) / rate;
    plugin.releaseResources();

    if (! writeOutput (options.output, output, rate))
        return fail ("cannot write " + options.output.getFullPathName());

    const auto& d = loaded.description;
    std::cout << "plug-in:  " << d.name << " " << d.version << " by " << d.manufacturerName << " (" << source << ")\n"
              << "input:    " << inputDescription << "\n"
              << "format:   " << channels << " channel(s), " << rate << " Hz, " << input.getNumSamples() << " samples, blocks of " << options.block << "\n"
              << "settings: " << (applied.isEmpty() ? juce::String ("defaults") : applied.joinIntoString (", ")) << "\n"
              << "latency:  " << latency << " samples (" << juce::String (1000.0 * latency / rate, 1) << " ms), tail " << juce::String (plugin.getTailLengthSeconds(), 3) << " s\n"
              << "in level:  " << levelText (host::measureLevel (input)) << "\n"
              << "out level: " << levelText (host::measureLevel (output)) << "\n"
              << "tonal change: " << tonalChangeText (input, output, rate) << "\n"
              << "CPU load: " << juce::String (100.0 * time.cpuSeconds / audioSeconds, 2) << " % of one core (" << juce::String (time.cpuSeconds, 3) << " s of CPU time for " << juce::String (audioSeconds, 2) << " s of audio; " << juce::String (time.wallSeconds, 3) << " s by the wall clock)\n"
              << "wrote:    " << options.output.getFullPathName() << "\n";
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray args;
    // Decoded as UTF-8 so that paths and value texts beyond ASCII survive.
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    Options options;
    juce::String error;
    if (! parse (args, options, error))
        return fail (error);

    // Starts the message manager that loading and pumpMessages need. It must outlive the plug-in
    // instance, which run destroys before it returns.
    const juce::ScopedJuceInitialiser_GUI juce;
    return run (options);
}
