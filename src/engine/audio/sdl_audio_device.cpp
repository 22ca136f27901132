/*
 * Connects a Mixer to the default SDL output. Open checks that there is something to play on,
 * starts SDL's audio subsystem, opens the device and unpauses it; from then on SDL calls Callback
 * on its own thread for samples. Close undoes whichever of these steps were done, so it serves for
 * failure, reopening and destruction alike.
 */
#include "engine/audio/sdl_audio_device.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace vantrel::audio {

namespace {

// Asking SDL with nothing to play on makes the sound libraries print pages of errors; without a
// sound card or server the answer is known first.
bool SomethingToPlayOn(std::string& why) {
    // A driver named explicitly skips the checks, since one such as "disk" needs no sound card.
    if (const char* asked = std::getenv("SDL_AUDIODRIVER"); asked && *asked) return true;
    std::error_code ec;
    // The error_code overloads keep a failed look at the file system from throwing.
    if (std::filesystem::exists("/dev/snd", ec) && !std::filesystem::is_empty("/dev/snd", ec)) return true;
    if (const char* server = std::getenv("PULSE_SERVER"); server && *server) return true;
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run) {
        std::filesystem::path dir(run);
        if (std::filesystem::exists(dir / "pulse" / "native", ec) || std::filesystem::exists(dir / "pipewire-0", ec))
            return true;
    }
    why = "no sound card and no sound server here";
    return false;
}

}  // namespace

SdlAudioDevice::~SdlAudioDevice() { Close(); }

bool SdlAudioDevice::Open(std::shared_ptr<Mixer> mixer, std::string& error) {
    Close();
    if (!SomethingToPlayOn(error)) return false;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = std::string("no audio here: ") + SDL_GetError();
        return false;
    }
    // Recorded before the device is opened, so Close also shuts the subsystem down when that
    // fails.
    subsystem_ = true;
    SDL_AudioSpec want{}, have{};
    want.freq = kSampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    // 1024 frames at 44.1 kHz is about 23 ms of sound per callback.
    want.samples = 1024;
    want.callback = &SdlAudioDevice::Callback;
    want.userdata = this;
    // Set before the device starts, because the callback reads it from another thread.
    mixer_ = std::move(mixer);
    // The final 0 allows no format changes: SDL converts if it must, so the callback can count on
    // float stereo.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
        error = std::string("no audio device: ") + SDL_GetError();
        Close();
        return false;
    }
    const char* d = SDL_GetCurrentAudioDriver();
    driver_ = d ? d : "";
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void SdlAudioDevice::Close() {
    // Closed before mixer_ is released, as no callback runs once this returns.
    if (device_) SDL_CloseAudioDevice(device_);
    device_ = 0;
    driver_.clear();
    if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    subsystem_ = false;
    mixer_.reset();
}

void SdlAudioDevice::Callback(void* self, unsigned char* stream, int bytes) {
    auto* dev = static_cast<SdlAudioDevice*>(self);
    // Mix adds to what is in the buffer, so it must start as silence.
    std::memset(stream, 0, static_cast<std::size_t>(bytes));
    // A stereo float frame takes 8 bytes, so 8192 bytes make 1024 frames.
    if (dev->mixer_) dev->mixer_->Mix(reinterpret_cast<float*>(stream), bytes / static_cast<int>(2 * sizeof(float)));
}

}  // namespace vantrel::audio
