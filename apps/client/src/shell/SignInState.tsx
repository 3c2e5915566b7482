import { ArrowRight } from "lucide-react";
import { useAuth } from "../auth/useAuth";
import { BrandMark } from "../ui/BrandMark";

export function SignInState() {
  const { busy, signIn } = useAuth();
  return (
    <section className="empty-state sign-in-state">
      <BrandMark />
      <h1 className="page-title">Your work, wherever you are.</h1>
      <p>Sign in with your existing Corvanta account to see your tasks and files.</p>
      <button type="button" className="primary-button" disabled={busy} onClick={signIn}>
        Continue with Corvanta <ArrowRight aria-hidden="true" size={16} />
      </button>
    </section>
  );
}
