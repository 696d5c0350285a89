// The installation's WAV samples for the sound tools, written into the folder given:
// a 1 kHz sine, a 10 s sweep, a noise burst and a stereo pair, in 8- and 16-bit, mono
// and stereo, at 22,050 and 44,100 Hz. Deterministic: the same bytes every build.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Computes each waveform from a formula, packs it into a complete WAV image in memory and writes
// that to disk. A kWaves row pairs a format with a signal function; Make calls that function for
// each channel of each frame, then clamps and quantises the result. The noise generator's state is
// carried from sample to sample, so its values depend on the order of calls.
struct Wave {
    const char *name;
    uint32_t rate;       // Hz
    uint16_t channels;
    uint16_t bits;
    double seconds;
    double (*signal)(double t, uint32_t channel, uint32_t frame);
};

uint32_t gNoise = 0x2545F491u;

double Sine1k(double t, uint32_t, uint32_t) { return 0.5 * std::sin(2.0 * M_PI * 1000.0 * t); }

// Exponential from 100 Hz to 10 kHz over 10 s.
double Sweep(double t, uint32_t, uint32_t) {
    const double f0 = 100.0;
    // The phase below is the integral of f0 * exp(k * t), with k about 0.46, so the pitch at t = 5
    // is 1000 Hz. The 10.0 must match the row's seconds in kWaves.
    const double k = std::log(10000.0 / f0) / 10.0;
    return 0.5 * std::sin(2.0 * M_PI * f0 * (std::exp(k * t) - 1.0) / k);
}

// Advances the state once per call, modulo 2^32, and maps its top 24 bits to -1 up to just under
// 1. The level holds until 0.3 s and falls to exp(-4), about 0.018, by 0.5 s.
double Noise(double t, uint32_t, uint32_t) {
    gNoise = gNoise * 1664525u + 1013904223u;
    const double envelope = t < 0.3 ? 1.0 : std::exp(-(t - 0.3) * 20.0);
    return 0.6 * envelope * (double(gNoise >> 8) / double(1u << 24) * 2.0 - 1.0);
}

double Pair(double t, uint32_t channel, uint32_t) {
    return 0.4 * std::sin(2.0 * M_PI * (channel == 0 ? 440.0 : 660.0) * t);
}

const Wave kWaves[] = {
    {"Sine1k.wav", 44100, 1, 16, 1.0, Sine1k},
    {"Sweep.wav", 44100, 1, 16, 10.0, Sweep},
    {"NoiseBurst.wav", 22050, 1, 8, 0.5, Noise},
    {"StereoPair.wav", 44100, 2, 16, 2.0, Pair},
    {"StereoPair8.wav", 22050, 2, 8, 2.0, Pair},
};

void Put16(std::vector<uint8_t> &out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void Put32(std::vector<uint8_t> &out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

std::vector<uint8_t> Make(const Wave &w) {
    const auto frames = uint32_t(std::lround(w.seconds * w.rate));
    const uint16_t align = uint16_t(w.channels * (w.bits / 8));
    const uint32_t datasize = frames * align;
    std::vector<uint8_t> out;
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // Counts the bytes after this field, pad included: NoiseBurst has 11025 data bytes, giving 36
    // + 11025 + 1 = 11062, while the data chunk's own size stays 11025.
    Put32(out, 36 + datasize + (datasize & 1));
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put32(out, 16);
    Put16(out, 1);
    Put16(out, w.channels);
    Put32(out, w.rate);
    Put32(out, w.rate * align);
    Put16(out, align);
    Put16(out, w.bits);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    Put32(out, datasize);
    for (uint32_t i = 0; i < frames; ++i) {
        for (uint32_t c = 0; c < w.channels; ++c) {
            const double v = std::fmax(-1.0, std::fmin(1.0, w.signal(double(i) / w.rate, c, i)));
            if (w.bits == 8) {
                // 8-bit WAV is unsigned around 128, so -1..1 becomes 1..255; 16-bit is signed and
                // spans -32767..32767.
                out.push_back(uint8_t(std::lround(v * 127.0) + 128));
            } else {
                Put16(out, uint16_t(int16_t(std::lround(v * 32767.0))));
            }
        }
    }
    if (datasize & 1) {
        out.push_back(0);
    }
    return out;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: samplegen <folder>\n");
        return 2;
    }
    for (const Wave &w : kWaves) {
        const std::vector<uint8_t> bytes = Make(w);
        const std::string path = std::string(argv[1]) + "/" + w.name;
        const std::string temporary = path + ".tmp";
        std::FILE *f = std::fopen(temporary.c_str(), "wb");
        // The tests run in order, so only a file fully written and closed gets its final name.
        // fclose is checked because buffered data can still fail there.
        if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0 ||
            std::rename(temporary.c_str(), path.c_str()) != 0) {
            std::fprintf(stderr, "samplegen: %s not written\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
