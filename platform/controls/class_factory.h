// IClassFactory: what DllGetClassObject hands out; creates controls of one class.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/controls/class_info.h"
#include "platform/controls/control.h"
#include "platform/controls/guid.h"
#include "platform/controls/hresult.h"

namespace platform::controls {

class ClassFactory {
public:
    explicit ClassFactory(const ControlClassInfo& info);
    ClassFactory(const ClassFactory&) = delete;
    ClassFactory& operator=(const ClassFactory&) = delete;

    virtual uint32_t addRef();
    virtual uint32_t release();
    // iid: IID_IUnknown, IID_IDispatch or the class's dispatch interface; *object receives the
    // Control* with one reference. Aggregation (outer non-null) is refused.
    virtual HRESULT createInstance(const void* outer, const Guid& iid, void** object);
    virtual HRESULT lockServer(bool lock);

protected:
    virtual ~ClassFactory();

private:
    const ControlClassInfo& info_;
    std::atomic<uint32_t> references_{1};
};

}  // namespace platform::controls
