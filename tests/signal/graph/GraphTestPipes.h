#pragma once
// Small pipes for the graph tests: each records when it is processed and writes the sum of its
// inlets plus a value of its own to every outlet.

#include <vector>

#include "signal/SGDynSigPipe.h"

class TestPipe : public SGDynSigPipe {
public:
    TestPipe(SGDynSigContext* context, int inlets, int outlets, int id, std::vector<int>* log = nullptr)
        : SGDynSigPipe(context, inlets, outlets), id_(id), log_(log)
    {
    }
    ~TestPipe() override
    {
        if (destroyed_)
            ++*destroyed_;
    }

    void Process() override
    {
        if (log_)
            log_->push_back(id_);
        ++processed;
        for (int k = 0; k < OutletCount(); ++k) {
            SGSignal& out = OutletSignal(k);
            out = value;
            for (int i = 0; i < InletCount(); ++i)
                out += InletSignal(i);
        }
        if (OutletCount() == 0 && InletCount() > 0)
            lastInput = InletSignal(0)[0];
    }
    void Reset() override { ++resets; }

    int Id() const { return id_; }
    void CountDestruction(int* counter) { destroyed_ = counter; }

    float value = 0.0f;   // added to every outlet sample
    float lastInput = 0;  // sample 0 of inlet 0, for pipes without outlets
    int processed = 0;
    int resets = 0;

private:
    int id_;
    std::vector<int>* log_;
    int* destroyed_ = nullptr;
};
