import { useContext } from "react";
import { AuthContext } from "./context";
import type { AuthValue } from "./types";

export function useAuth(): AuthValue {
  const value = useContext(AuthContext);
  if (!value) throw new Error("AuthProvider is missing.");
  return value;
}
