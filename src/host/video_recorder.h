// Recording the show as a video with its sound through the ffmpeg program.
#pragma once

#include <string>

#include "platform/machine.h"

namespace host {

class VideoRecorder : public platform::MachineObserver {
  public:
    VideoRecorder();
    ~VideoRecorder() override;
    VideoRecorder(const VideoRecorder&) = delete;
    VideoRecorder& operator=(const VideoRecorder&) = delete;

    bool open(const std::string& path, std::string* error);
    // Ends the recording; `completed` says the show ran to its end.
    bool close(bool completed, std::string* error);
};

}  // namespace host
