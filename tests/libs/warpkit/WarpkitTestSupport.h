#pragma once
// Helpers for the library tests: owned handles, copies between OpenCV pictures and handles, and a
// recorder of the library's notices.
#include "warpkit/Warpkit.h"

#include <opencv2/core.hpp>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace wktest {

struct Release {
    void operator()(WarpkitMat* m) const { ReleaseMat(m); }
};
using Handle = std::unique_ptr<WarpkitMat, Release>;

// A new handle holding a copy of the picture.
inline Handle toHandle(const cv::Mat& picture) {
    Handle h(CreateMat(picture.rows, picture.cols, picture.type()));
    WarpkitMatInfo info{};
    if (h && GetMatInfo(h.get(), &info) && picture.total() > 0) {
        for (int r = 0; r < picture.rows; ++r)
            std::memcpy(GetMatData(h.get()) + static_cast<size_t>(r) * info.step, picture.ptr(r),
                        picture.cols * picture.elemSize());
    }
    return h;
}

// A copy of the picture behind a handle.
inline cv::Mat toMat(WarpkitMat* h) {
    WarpkitMatInfo info{};
    if (!GetMatInfo(h, &info))
        return {};
    return cv::Mat(info.height, info.width, info.type, GetMatData(h), static_cast<size_t>(info.step)).clone();
}

// Collects every notice while alive; restores the default handler afterwards.
class NoticeRecorder {
public:
    NoticeRecorder() { WarpkitSetNoticeHandler(&NoticeRecorder::record, this); }
    ~NoticeRecorder() { WarpkitSetNoticeHandler(nullptr, nullptr); }
    NoticeRecorder(const NoticeRecorder&) = delete;
    NoticeRecorder& operator=(const NoticeRecorder&) = delete;

    std::vector<std::string> texts;

private:
    static void record(const char* text, void* user) {
        static_cast<NoticeRecorder*>(user)->texts.emplace_back(text);
    }
};

inline const std::string kInvalidArguments = "ОШИБКА: Неверные входные параметры";
inline const std::string kTransformFailed = "ОШИБКА: Не удалось преобразовать изображение";
inline const std::string kCalledWithInvalidParameters = "функция вызвана с неверными параметрами";
inline const std::string kScaleTooSmall = "Ошибка масштабирования: слишком малый масштаб.";
inline const std::string kScaleTooLarge = "Ошибка масштабирования: слишком большой масштаб.";
inline const std::string kScaleNotPositive =
    "Ошибка масштабирования: масштаб должен быть положительным числом.";
inline const std::string kCreateMatFailed = "ИСКЛЮЧЕНИЕ: Ошибка в CreateMat";
inline const std::string kOptimizationException = "ИСКЛЮЧЕНИЕ: Неизвестная ошибка в ImageOptimizationWithMat";

} // namespace wktest
