// The e-payment signing control: TolvSignEPayment runs one signing request on the page's base64
// message; TolvSignedReply gives the reply of the last successful request.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/controls/class_info.h"
#include "platform/controls/control.h"

class CTolvActiveXCtrl : public platform::controls::Control {
public:
    CTolvActiveXCtrl() = default;

    std::string GetTolvSignedReply();
    void SetTolvSignedReply(std::optional<std::string> value);
    int32_t TolvSignEPayment(std::optional<std::string> ptzEPayment);

    const platform::controls::DispatchTable& dispatchTable() const override;

    static const platform::controls::ControlClassInfo kClassInfo;

private:
    std::string reply_;  // replaced only by a successful call
};
