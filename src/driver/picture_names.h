// The picture of a number in the numbered form.
#pragma once
#include <string>

// PREFIX0001.TGA as ever; when no Targa file of that number opens but
// PREFIX0001.PNG (in any case on disk) does, that one. With neither, the
// Targa name, which the caller reports as missing.
std::string numbered_picture_name(const std::string& prefix, int number);
