#pragma once
// Every route of the service, in the order of registration.
namespace api {

struct Service;

// Makes the group "/" + Name with the group access line and registers the diagnostic route,
// then the storefront's routes, package by package.
void RegRouters(Service& service);

}  // namespace api
