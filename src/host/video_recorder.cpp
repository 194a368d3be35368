#include "host/video_recorder.h"

namespace host {

VideoRecorder::VideoRecorder() = default;
VideoRecorder::~VideoRecorder() = default;

bool VideoRecorder::open(const std::string& path, std::string* error) {
    *error = path + ": video recording is not built yet";
    return false;
}

bool VideoRecorder::close(bool completed, std::string* error) {
    (void)completed, (void)error;
    return true;
}

}  // namespace host
