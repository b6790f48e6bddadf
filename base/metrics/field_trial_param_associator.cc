#include "base/metrics/field_trial_param_associator.h"

#include "base/lazy_instance.h"

namespace base {

namespace {

constinit LazyInstance<FieldTrialParamAssociator> g_associator;

}  // namespace

FieldTrialParamAssociator::FieldTrialParamAssociator() = default;

// static
FieldTrialParamAssociator* FieldTrialParamAssociator::GetInstance() {
  return g_associator.Pointer();
}

bool FieldTrialParamAssociator::AssociateFieldTrialParams(
    const std::string& trial_name,
    const std::string& group_name,
    const FieldTrialParams& params) {
  // Observers have been told the group; its parameters are fixed with it.
  if (FieldTrialList::IsTrialActive(trial_name))
    return false;
  AutoLock auto_lock(lock_);
  return field_trial_params_
      .emplace(FieldTrialKey(trial_name, group_name), params)
      .second;
}

bool FieldTrialParamAssociator::GetFieldTrialParams(
    const std::string& trial_name,
    FieldTrialParams* params) {
  FieldTrial* field_trial = FieldTrialList::Find(trial_name);
  if (!field_trial)
    return false;
  if (GetFieldTrialParamsWithoutFallback(trial_name, field_trial->group_name(),
                                         params)) {
    return true;
  }
  // A child process has no associations of its own; its parent's are in
  // the trial's record.
  return FieldTrialList::GetParamsFromSharedMemory(field_trial, params);
}

bool FieldTrialParamAssociator::GetFieldTrialParamsWithoutFallback(
    const std::string& trial_name,
    const std::string& group_name,
    FieldTrialParams* params) {
  AutoLock auto_lock(lock_);
  auto it = field_trial_params_.find(FieldTrialKey(trial_name, group_name));
  if (it == field_trial_params_.end())
    return false;
  *params = it->second;
  return true;
}

void FieldTrialParamAssociator::ClearAllParams() {
  {
    AutoLock auto_lock(lock_);
    field_trial_params_.clear();
  }
  // Takes the list lock, which must never be taken inside this one.
  FieldTrialList::ClearParamsFromSharedMemoryForTesting();
}

void FieldTrialParamAssociator::ClearParams(const std::string& trial_name,
                                            const std::string& group_name) {
  AutoLock auto_lock(lock_);
  field_trial_params_.erase(FieldTrialKey(trial_name, group_name));
}

void FieldTrialParamAssociator::ClearAllCachedParams() {
  AutoLock auto_lock(lock_);
  field_trial_params_.clear();
}

}  // namespace base
