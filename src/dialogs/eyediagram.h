// The eye-diagram settings' logic: the baud rate's text and the checks of the five fields.
#pragma once

#include <string>

// The baud rate with an SI suffix ("Meg" for mega, "" for 0).
std::string BaudRateText(double value);

struct EyeSettings {
    bool enabled = false;
    double baudrate = 0, delay = 0;
    int eyes = 2;
    double tStart = 0, tEnd = 0;
};

// Reads the fields into the settings (the times and the rate in engineering notation, the
// number of eyes as a decimal integer) and checks them in order, whether or not the eye
// diagram is on: "" or the first failing rule's message. tMin and tMax are the data's range.
std::string EyeValuesCheck(EyeSettings& s, const std::string& baud, const std::string& delay,
                           const std::string& eyes, const std::string& start,
                           const std::string& end, double tMin, double tMax);
