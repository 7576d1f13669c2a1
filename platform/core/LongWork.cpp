/*
 * Gives the text for each work step and runs work synchronously with its progress reports dropped.
 */
#include "platform/core/LongWork.h"

const char* WorkStepText(WorkStep step)
{
    switch (step) {
    case WorkStep::Reading: return "正在读取矩阵";
    case WorkStep::Generating: return "正在生成随机数据";
    case WorkStep::Computing: return "正在计算";
    case WorkStep::Showing: return "正在准备显示结果";
    }
    return "";
}

void RunInPlace(const LongWork& work)
{
    // The work needs a progress object to call, even with nobody listening.
    struct Silent final : CWorkProgress {
        void Step(WorkStep) override {}
    } progress;
    work(progress);
}
