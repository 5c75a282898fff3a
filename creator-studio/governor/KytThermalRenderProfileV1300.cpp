/*
 * Holds the table of render limits per thermal tier and converts such a profile to and from JSON.
 * The public conversion functions for both JSON flavours forward to one encode and one decode
 * template, so the two formats cannot drift apart.
 */
#include "governor/KytThermalRenderProfileV1300.h"

#include <nlohmann/json.hpp>

#include "common/StrictJsonFields.h"

KytThermalRenderProfileV1300 KytThermalRenderProfileV1300::forTier(KytThermalTierV1300 tier) {
    using T = KytThermalTierV1300;
    // No tier turns on multisampling or floor reflections: both cost more than they show.
    switch (tier) {
        // The values fill the struct by position, so reordering its fields would silently reassign
        // numbers here. This row reads 60 fps, scale cap 1.65, 1024 shadow pixels, 12 actors, cull
        // distance 26 and budgets of 4 for cloth and hair.
        case T::coolNominal:
            return {tier, 60, false, 1.65, 1024, true, 0.0, 12, 26.0f, 4, 4};
        case T::warmBalanced:
            return {tier, 60, false, 1.45, 1024, true, 0.0, 9, 21.0f, 2, 2};
        case T::hotConservation:
            return {tier, 45, false, 1.25, 512, true, 0.0, 6, 16.0f, 1, 1};
        case T::criticalCoolDown:
            return {tier, 30, false, 1.0, 512, false, 0.0, 4, 12.0f, 0, 0};
    }
    // Reached only by a value outside the enumerators; it gets the most frugal profile. The
    // recursion ends at once, as that tier has its own case.
    return forTier(T::criticalCoolDown);
}

namespace {

using quorvex::json::integerField;
using quorvex::json::numberField;

template <typename Json>
void encode(Json& json, const KytThermalRenderProfileV1300& p) {
    // Drops whatever the target held before. With ordered_json the assignments below also fix the
    // key order of the output.
    json = Json::object();
    json["tier"] = p.tier;
    json["preferredFPS"] = p.preferredFPS;
    json["enable2XMSAA"] = p.enable2XMSAA;
    json["contentScaleCap"] = p.contentScaleCap;
    json["shadowMapPixels"] = p.shadowMapPixels;
    json["allowDirectionalShadows"] = p.allowDirectionalShadows;
    json["floorReflectivity"] = p.floorReflectivity;
    json["maxVisibleActors"] = p.maxVisibleActors;
    json["actorCullDistanceMeters"] = p.actorCullDistanceMeters;
    json["clothSimBudget"] = p.clothSimBudget;
    json["hairSimBudget"] = p.hairSimBudget;
}

template <typename Json>
void decode(const Json& json, KytThermalRenderProfileV1300& profile) {
    // Filled as a local copy and assigned in the last step, so an exception from any field leaves
    // the caller's profile as it was.
    KytThermalRenderProfileV1300 p;
    json.at("tier").get_to(p.tier);
    p.preferredFPS = integerField(json, "preferredFPS");
    json.at("enable2XMSAA").get_to(p.enable2XMSAA);
    p.contentScaleCap = numberField<double>(json, "contentScaleCap");
    p.shadowMapPixels = integerField(json, "shadowMapPixels");
    json.at("allowDirectionalShadows").get_to(p.allowDirectionalShadows);
    p.floorReflectivity = numberField<double>(json, "floorReflectivity");
    p.maxVisibleActors = integerField(json, "maxVisibleActors");
    // Read as a double and narrowed; the table's distances are whole numbers that a float holds
    // exactly, so they survive a round trip.
    p.actorCullDistanceMeters =
        static_cast<float>(numberField<double>(json, "actorCullDistanceMeters"));
    p.clothSimBudget = integerField(json, "clothSimBudget");
    p.hairSimBudget = integerField(json, "hairSimBudget");
    profile = p;
}

}  // namespace

void to_json(nlohmann::json& json, const KytThermalRenderProfileV1300& profile) {
    encode(json, profile);
}
void from_json(const nlohmann::json& json, KytThermalRenderProfileV1300& profile) {
    decode(json, profile);
}
void to_json(nlohmann::ordered_json& json, const KytThermalRenderProfileV1300& profile) {
    encode(json, profile);
}
void from_json(const nlohmann::ordered_json& json, KytThermalRenderProfileV1300& profile) {
    decode(json, profile);
}
