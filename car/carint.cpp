// The shared helpers of the car's sources: the sub-step and the command parameters.
#include "car/internal.h"

#include "car/carobject.h"
#include "exec/files.h"
#include "exec/log.h"
#include "object/dynamics.h"

namespace carint {

// Gives the car's sources the sub-step's length and count, with fixed values until the dynamics
// has its own, and leads a script command to its car. CheckedCar counts the parameters, reports a
// mismatch and otherwise returns what CarOf finds, so a null result tells the caller to leave the
// line unread.
float SubStepTime()
{
    return _Dynamics != nullptr && _Dynamics->substeptime > 0.0f ? _Dynamics->substeptime : 0.004f;
}

uint32_t SubSteps()
{
    return _Dynamics != nullptr && _Dynamics->substeps > 0 ? _Dynamics->substeps : DYNAMICS_SUBSTEPS;
}

uint32_t CountParams(t_sList *params)
{
    uint32_t n = 0;
    // The end mark has no successor and isn't counted; a null head gives 0.
    for (t_sNode *p = params->head; p != nullptr && p->succ != nullptr; p = p->succ) {
        n++;
    }
    return n;
}

cCar *CarOf(t_sList *params)
{
    t_sNode *first = params->head;
    if (first == nullptr || first->succ == nullptr) {
        return nullptr;
    }
    // every parameter carries the script's user word: the car being read, as an object
    auto *object = reinterpret_cast<cObject *>(reinterpret_cast<T_SCRIPT_PARAM *>(first)->user1);
    // Goes through cObject because the user word holds a pointer to that base, whose address may
    // differ from the car's.
    return static_cast<cCar *>(object);
}

cCar *CheckedCar(t_sList *params, const char *keyword, uint32_t count)
{
    const uint32_t n = CountParams(params);
    if (n != count) {
        myprintf(0, "%s: %u parameters, %u expected: the line is not read", keyword, n, count);
        return nullptr;
    }
    return CarOf(params);
}

t_Script *OpenCarScript(const char *caller, const char *path)
{
    // A null path, an absent file and a failed load all end in the same message and a null result.
    t_Script *script = path != nullptr && FileExists(path) ? LoadScript(path, 0, nullptr, 0) : nullptr;
    if (script == nullptr) {
        myprintf(0, "%s: can't open %s", caller, path != nullptr ? path : "");
    }
    return script;
}

}  // namespace carint
