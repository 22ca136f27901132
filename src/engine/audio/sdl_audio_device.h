#pragma once
// The sound device: SDL audio opened at 44.1 kHz stereo, pulling its samples from a Mixer on
// SDL's audio thread. Without a device (no sound card, no audio server) Open fails with the
// reason and the game stays silent. Main thread only for Open and Close.

#include <memory>
#include <string>

#include "engine/audio/mixer.h"

namespace vantrel::audio {

class SdlAudioDevice {
public:
    SdlAudioDevice() = default;
    ~SdlAudioDevice();
    SdlAudioDevice(const SdlAudioDevice&) = delete;
    SdlAudioDevice& operator=(const SdlAudioDevice&) = delete;

    /// Opens the default output device and starts it. False with `error` set when there is none.
    bool Open(std::shared_ptr<Mixer> mixer, std::string& error);
    void Close();
    bool isOpen() const { return device_ != 0; }
    /// The SDL audio driver in use ("pulseaudio", "alsa", "disk", ...), empty when closed.
    const std::string& driver() const { return driver_; }

private:
    static void Callback(void* self, unsigned char* stream, int bytes);
    std::shared_ptr<Mixer> mixer_;
    unsigned device_ = 0;
    bool subsystem_ = false;
    std::string driver_;
};

}  // namespace vantrel::audio
