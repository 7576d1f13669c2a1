/*
 * Switches a thread's locale for one scope and restores the earlier one.
 */
#include "base/CLocale.h"

#include <new>

locale_t TheCLocale()
{
    // If newlocale fails, the throw leaves c uninitialised, so the next call tries again.
    static const locale_t c = [] {
        locale_t made = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
        if (made == static_cast<locale_t>(0)) throw std::bad_alloc();
        return made;
    }();
    return c;
}

ScopedCLocale::ScopedCLocale() : m_previous(uselocale(TheCLocale())) {}

ScopedCLocale::~ScopedCLocale()
{
    uselocale(m_previous);
}
