/*
 * Holds the fixed message texts as inline constants, so that all sources including them share one
 * definition. Some carry a prefix for an exception or an error and others are bare sentences, so
 * the text is shown without anything being added for its kind.
 */
#pragma once
// The library's message texts (Russian, shown to the operator as they stand).

namespace warpkit::msg {
// CreateMat shows this for a refused size as well as for a caught exception.
inline constexpr const char* kCreateMatFailed = "ИСКЛЮЧЕНИЕ: Ошибка в CreateMat";
inline constexpr const char* kTransformException = "ИСКЛЮЧЕНИЕ: Неизвестная ошибка в ProcessTransformWithMat";
inline constexpr const char* kOptimizationException =
    "ИСКЛЮЧЕНИЕ: Неизвестная ошибка в ImageOptimizationWithMat";
inline constexpr const char* kInvalidArguments = "ОШИБКА: Неверные входные параметры";
inline constexpr const char* kTransformFailed = "ОШИБКА: Не удалось преобразовать изображение";
inline constexpr const char* kCalledWithInvalidParameters = "функция вызвана с неверными параметрами";
inline constexpr const char* kScaleTooSmall = "Ошибка масштабирования: слишком малый масштаб.";
inline constexpr const char* kScaleTooLarge = "Ошибка масштабирования: слишком большой масштаб.";
inline constexpr const char* kScaleNotPositive =
    "Ошибка масштабирования: масштаб должен быть положительным числом.";
} // namespace warpkit::msg
