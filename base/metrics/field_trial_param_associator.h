// FieldTrialParamAssociator: the process-wide store of field-trial
// parameters, small key/value maps attached to a (trial, group) pair.
//
//   FieldTrialParamAssociator::GetInstance()->AssociateFieldTrialParams(
//       "Study", "Enabled", {{"delay_ms", "40"}});
//   FieldTrialParams params;
//   if (FieldTrialParamAssociator::GetInstance()->GetFieldTrialParams(
//           "Study", &params)) ...          // activates "Study"
//
// Parameters are attached before a trial is reported; once it is active
// they cannot change, and the first association of a pair wins. Created on
// first use and never destroyed. Its lock is only ever taken after the
// field-trial list's lock, never around it.
#ifndef BASE_METRICS_FIELD_TRIAL_PARAM_ASSOCIATOR_H_
#define BASE_METRICS_FIELD_TRIAL_PARAM_ASSOCIATOR_H_

#include <map>
#include <string>
#include <utility>

#include "base/metrics/field_trial.h"
#include "base/synchronization/lock.h"
#include "base/thread_annotations.h"

namespace base {

class FieldTrialParamAssociator {
 public:
  FieldTrialParamAssociator();
  FieldTrialParamAssociator(const FieldTrialParamAssociator&) = delete;
  FieldTrialParamAssociator& operator=(const FieldTrialParamAssociator&) =
      delete;

  static FieldTrialParamAssociator* GetInstance();

  // Stores a copy of `params` for the pair. False, changing nothing, when
  // the trial is already active or the pair already has parameters.
  [[nodiscard]] bool AssociateFieldTrialParams(const std::string& trial_name,
                                               const std::string& group_name,
                                               const FieldTrialParams& params);

  // The parameters of the trial's chosen group; reading the group chooses
  // it when needed and activates the trial. Falls back to the trial's
  // record handed over by a parent process. False for an unknown trial or
  // when neither place has parameters.
  [[nodiscard]] bool GetFieldTrialParams(const std::string& trial_name,
                                         FieldTrialParams* params);

  // The pair's stored parameters, replacing `params`; an empty stored map
  // counts. No activation, no fallback.
  [[nodiscard]] bool GetFieldTrialParamsWithoutFallback(
      const std::string& trial_name,
      const std::string& group_name,
      FieldTrialParams* params);

  // Forgets every association, and the parameters of the hand-off records.
  void ClearAllParams();
  void ClearParams(const std::string& trial_name,
                   const std::string& group_name);
  // Forgets every association; the hand-off records stay.
  void ClearAllCachedParams();

 private:
  using FieldTrialKey = std::pair<std::string, std::string>;

  Lock lock_;
  std::map<FieldTrialKey, FieldTrialParams> field_trial_params_
      GUARDED_BY(lock_);
};

}  // namespace base

#endif  // BASE_METRICS_FIELD_TRIAL_PARAM_ASSOCIATOR_H_
