#pragma once
// Screen text read by tesseract: its LSTM engine with the English model, the picture in grey
// scaled up so that 14 to 16 pixel screen text reaches the size the model reads best, and the
// lines, words and symbols of its result iterator turned back into the picture's pixels.
// Tesseract's engines are not shared between threads: each thread keeps one of its own,
// made on first use.

#include <vector>

#include "core/geometry/recognized_text.h"

class QImage;

namespace kestro::platform {

// Empty when the model is missing, the picture is empty or recognition fails.
std::vector<RecognizedTextLine> recognizeWithTesseract(const QImage& image);

// It lives in a module of its own with tesseract (platform/backend_module.h); the module's entry
// fills `lines` with recognizeWithTesseract(image).
inline constexpr const char* kTesseractTextModule = "libkestro_ocr.so";
inline constexpr const char* kTesseractTextSymbol = "kestro_recognize_text";
using TesseractTextEntry = void(const QImage& image, std::vector<RecognizedTextLine>& lines);

}  // namespace kestro::platform
