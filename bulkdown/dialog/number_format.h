// A text of the language module used as a format with one floating-point argument (the progress
// caption), applied without handing the catalog's text to printf as it stands.
#pragma once

#include <string>
#include <string_view>

namespace bulkdown {

// The first floating-point conversion of the template ("%f", "%.1f", "%6.2lf", "%g", "%e", ...,
// with flags, a width and a precision of at most two digits each) takes the value; "%%" gives
// "%"; every other "%" sequence, and any further floating-point conversion, is copied as it
// stands.
std::string formatWithNumber(std::string_view format, double value);

// The progress percentage of the caption: (received x 100 + 1) / total, as a floating-point
// number; the caller makes sure that total is not 0.
double progressPercentage(int received, int total);

}  // namespace bulkdown
