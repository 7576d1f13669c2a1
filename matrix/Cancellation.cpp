/*
 * Keeps one flag pointer per thread; scopes nest because each saves the previous pointer and its
 * destructor restores it.
 */
#include "matrix/Cancellation.h"

namespace {

thread_local const CCancelFlag* t_flag = nullptr;

}  // namespace

CCancelScope::CCancelScope(const CCancelFlag& flag) : m_previous(t_flag)
{
    t_flag = &flag;
}

CCancelScope::~CCancelScope()
{
    t_flag = m_previous;
}

void ThrowIfCancelled()
{
    if (t_flag != nullptr && t_flag->IsRaised()) throw COperationCancelled{};
}
